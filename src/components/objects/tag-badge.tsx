import { readTag, Tag } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import type { CSSProperties } from "react";
import { QwTagIcon } from "@/components/icons";
import { ObjectNameBadge, ObjectNameOnList } from "./object-badge";

/** A badge in the tag's colour: a faint background, the colour as text and a light border. */
export const tagBadgeStyle = (color: string): CSSProperties => ({
  backgroundColor: `${color}15`,
  color,
  borderColor: `${color}30`,
});

/** A tag among a note's relations; a click opens its dialog. */
export function DisplayTagNameBadge({ tagId, onDelete }: { tagId: string; onDelete?: () => void }) {
  const record = useCoState(Tag, tagId);
  const tag = record.$isLoaded ? readTag(record) : null;
  if (!tag || tag.deleted) return null;
  return (
    <ObjectNameBadge dialogKey="tagId" id={tagId} icon={<QwTagIcon className="h-3 w-3" />} name={tag.name} style={tagBadgeStyle(tag.color)} onDelete={onDelete} />
  );
}

/** A tag as the picker lists it. */
export function DisplayTagNameBadgeOnList({ tagId }: { tagId: string }) {
  const record = useCoState(Tag, tagId);
  const tag = record.$isLoaded ? readTag(record) : null;
  if (!tag || tag.deleted) return null;
  return (
    <ObjectNameOnList
      icon={<QwTagIcon className="h-3 w-3" />}
      name={tag.name}
      className="rounded-md border px-2 py-0.5 text-xs font-semibold"
      style={tagBadgeStyle(tag.color)}
    />
  );
}
