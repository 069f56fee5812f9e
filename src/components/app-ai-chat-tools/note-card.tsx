import { formatRelativeTime } from "@quendelworth/utils";
import { useNavigate } from "@tanstack/react-router";
import { useCurrentWorkspaceId, useNotePreview, useNoteTimestamps } from "@/state";

/** A note as a small card that opens the note; nothing until its title and last change are known. */
export function DisplaySimpleNote({ entryId, onClick }: { entryId: string; onClick?: () => void }) {
  const [title, preview] = useNotePreview(entryId);
  const [, updatedAt] = useNoteTimestamps(entryId);
  const workspaceId = useCurrentWorkspaceId();
  const navigate = useNavigate();
  if (!title || updatedAt === null) return null;
  const open = () =>
    void navigate({ to: "/app/$workspaceId/$entryId", params: { workspaceId, entryId }, search: (prev: object) => prev as never });
  return (
    <div
      role="link"
      tabIndex={0}
      className="flex cursor-pointer flex-col gap-1 rounded-md border bg-background p-2 text-left hover:bg-accent"
      onClick={() => {
        open();
        onClick?.();
      }}
      onKeyDown={(event) => {
        if (event.key !== "Enter") return;
        onClick?.();
        open();
      }}
    >
      <div className="flex items-center justify-between gap-2">
        <span className="truncate text-sm font-medium">{title}</span>
        <span className="shrink-0 text-xs text-muted-foreground">{formatRelativeTime(new Date(updatedAt))}</span>
      </div>
      {preview && <div className="line-clamp-2 text-xs text-muted-foreground">{preview}</div>}
    </div>
  );
}
