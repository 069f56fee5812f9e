import { X } from "lucide-react";
import type { CSSProperties, MouseEvent, ReactNode } from "react";
import { Badge } from "@/components/ui/badge";
import { Checkbox } from "@/components/ui/checkbox";
import { cn } from "@/lib/utils";
import { useWorkspaceSearchChange } from "@/lib/workspace/dialog-search";
import { badgeSearch } from "@/lib/workspace/search-params";

// The badge of a workspace object. A kind plugs in by loading its record and rendering
//   <ObjectNameBadge dialogKey="tagId" id={tag.$jazz.id} icon={<QwTagIcon />} name={tag.name} onDelete={onDelete} />
// A click opens the object's dialog (its own parameter set, the other two and quick open cleared);
// the "x" and the checkbox do only their own thing.

export type BadgeCheckbox = { checked: boolean; onCheckedChange: (checked: boolean) => void };

const stop = (event: MouseEvent) => event.stopPropagation();

/** The name, cut with an ellipsis beyond 120 px, struck through when `done`. */
export function ObjectName({ name, done }: { name: string; done?: boolean }) {
  return <span className={cn("max-w-[120px] truncate", done && "line-through")}>{name}</span>;
}

export function ObjectNameBadge({
  dialogKey,
  id,
  icon,
  name,
  done,
  checkbox,
  onDelete,
  className,
  style,
}: {
  dialogKey: "questId" | "tagId" | "collectionId";
  id: string;
  icon?: ReactNode;
  name: string;
  done?: boolean;
  checkbox?: BadgeCheckbox;
  onDelete?: () => void;
  className?: string;
  style?: CSSProperties;
}) {
  const { change } = useWorkspaceSearchChange();
  return (
    <Badge
      variant="outline"
      role="button"
      tabIndex={0}
      data-object-badge={dialogKey}
      className={cn("cursor-pointer gap-1 transition-transform hover:scale-105", className)}
      style={style}
      onClick={() => change(badgeSearch(dialogKey, id))}
      onKeyDown={(event) => {
        if (event.target === event.currentTarget && event.key === "Enter") change(badgeSearch(dialogKey, id));
      }}
    >
      {checkbox && (
        <Checkbox
          aria-label="Completed"
          checked={checkbox.checked}
          onClick={stop}
          onCheckedChange={(checked) => checked !== "indeterminate" && checkbox.onCheckedChange(checked)}
        />
      )}
      {icon}
      <ObjectName name={name} done={done} />
      {onDelete && (
        <button
          type="button"
          aria-label="Remove"
          className="ml-0.5 rounded-full p-0.5 hover:bg-muted"
          onClick={(event) => {
            event.stopPropagation();
            onDelete();
          }}
        >
          <X className="h-3 w-3" />
        </button>
      )}
    </Badge>
  );
}

/** An object as a picker entry shows it: icon and name. */
export function ObjectNameOnList({ icon, name, done, className, style }: { icon?: ReactNode; name: string; done?: boolean; className?: string; style?: CSSProperties }) {
  return (
    <span className={cn("inline-flex items-center gap-1", className)} style={style}>
      {icon}
      <ObjectName name={name} done={done} />
    </span>
  );
}
