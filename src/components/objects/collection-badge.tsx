import { Collection, readNamed } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import { QwCollectionIcon } from "@/components/icons";
import { ObjectNameBadge, ObjectNameOnList } from "./object-badge";

/** A collection among a note's relations; a click opens its dialog. */
export function DisplayCollectionNameBadge({ collectionId, onDelete }: { collectionId: string; onDelete?: () => void }) {
  const record = useCoState(Collection, collectionId);
  const collection = record.$isLoaded ? readNamed(record) : null;
  if (!collection || collection.deleted) return null;
  return (
    <ObjectNameBadge dialogKey="collectionId" id={collectionId} icon={<QwCollectionIcon className="h-3 w-3" />} name={collection.name} onDelete={onDelete} />
  );
}

/** A collection as the picker lists it. */
export function DisplayCollectionNameBadgeOnList({ collectionId }: { collectionId: string }) {
  const record = useCoState(Collection, collectionId);
  const collection = record.$isLoaded ? readNamed(record) : null;
  if (!collection || collection.deleted) return null;
  return <ObjectNameOnList icon={<QwCollectionIcon className="h-3 w-3" />} name={collection.name} />;
}
