import { Collection, readNamed } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import { FolderTree } from "lucide-react";
import { liveNotesNewestFirst } from "@/components/objects/note-card";
import { listedIds, useRepairedLinks } from "@/components/objects/repaired-links";
import { ObjectDeleteDialog, ObjectDetailDialog } from "@/components/objects/object-detail-dialog";
import { ObjectDetailsBody, ObjectNameInput } from "@/components/objects/object-details-body";
import { useWorkspaceActions } from "@/state";

/** One collection's dialog; open exactly while `collectionId` is set. */
export function CollectionDetailsDialog() {
  return <ObjectDetailDialog dialogKey="collectionId" description="Collection details" Title={TitleOf} Body={BodyOf} />;
}

const TitleOf = ({ id }: { id: string }) => <CollectionDetailHeader collectionId={id} />;
const BodyOf = ({ id }: { id: string }) => <CollectionDetails collectionId={id} />;

/** The title with the editable name; nothing until the collection is read. */
export function CollectionDetailHeader({ collectionId }: { collectionId: string }) {
  const collection = useCoState(Collection, collectionId);
  if (!collection.$isLoaded) return null;
  return (
    <div className="flex items-center gap-2">
      <FolderTree className="h-6 w-6 shrink-0" />
      <ObjectNameInput label="Collection name" value={readNamed(collection).name} onChange={(name) => collection.$jazz.set("name", name)} />
    </div>
  );
}

/** Description, the filed notes (newest filing first) and the deletion. */
export function CollectionDetails({ collectionId }: { collectionId: string }) {
  const collection = useCoState(Collection, collectionId, { resolve: { content: true, entries: { $each: { $onError: "catch" } } } });
  const actions = useWorkspaceActions();
  useRepairedLinks(collection.$isLoaded ? listedIds(collection.entries) : null, (a) => a.repairLinksOf("collection", collectionId));
  if (!collection.$isLoaded || !actions) return <div className="text-sm">Loading...</div>;
  return (
    <ObjectDetailsBody
      dialogKey="collectionId"
      actions={actions}
      content={collection.content}
      placeholder="Add a description for this collection..."
      notes={liveNotesNewestFirst(collection.entries)}
      notesHeading="Notes in collection"
      deleteLabel="Delete collection"
      renderDelete={(open, setOpen) => <CollectionDeleteDialog collectionId={collectionId} open={open} setOpen={setOpen} />}
    />
  );
}

export function CollectionDeleteDialog({ collectionId, open, setOpen }: { collectionId: string; open: boolean; setOpen: (open: boolean) => void }) {
  const collection = useCoState(Collection, collectionId);
  const actions = useWorkspaceActions();
  return (
    <ObjectDeleteDialog
      open={open}
      setOpen={setOpen}
      dialogKey="collectionId"
      what="the collection "
      name={collection.$isLoaded ? readNamed(collection).name : undefined}
      onDelete={async () => {
        if (!actions) throw new Error("The workspace is still loading");
        await actions.deleteCollection({ collectionId });
      }}
    />
  );
}
