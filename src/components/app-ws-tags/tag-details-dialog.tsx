import { readTag, Tag } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import { liveNotesNewestFirst } from "@/components/objects/note-card";
import { listedIds, useRepairedLinks } from "@/components/objects/repaired-links";
import { QwTagIcon } from "@/components/icons";
import { ObjectDeleteDialog, ObjectDetailDialog } from "@/components/objects/object-detail-dialog";
import { ObjectDetailsBody, ObjectNameInput } from "@/components/objects/object-details-body";
import { useWorkspaceActions } from "@/state";

/** One tag's dialog; open exactly while `tagId` is set. */
export function TagDetailsDialog() {
  return <ObjectDetailDialog dialogKey="tagId" description="Tag details" Title={TitleOf} Body={BodyOf} />;
}

const TitleOf = ({ id }: { id: string }) => <TagDetailHeader tagId={id} />;
const BodyOf = ({ id }: { id: string }) => <TagDetails tagId={id} />;

/** The title: the name in the tag's colour; nothing until the tag is read. */
export function TagDetailHeader({ tagId }: { tagId: string }) {
  const tag = useCoState(Tag, tagId);
  if (!tag.$isLoaded) return null;
  return (
    <div className="flex items-center gap-2" style={{ color: readTag(tag).color }}>
      <QwTagIcon className="h-6 w-6 shrink-0" />
      <ObjectNameInput label="Tag name" value={readTag(tag).name} onChange={(name) => tag.$jazz.set("name", name)} />
    </div>
  );
}

/** Description, the tagged notes (newest tagging first) and the deletion. */
export function TagDetails({ tagId }: { tagId: string }) {
  const tag = useCoState(Tag, tagId, { resolve: { content: true, entries: { $each: { $onError: "catch" } } } });
  const actions = useWorkspaceActions();
  useRepairedLinks(tag.$isLoaded ? listedIds(tag.entries) : null, (a) => a.repairLinksOf("tag", tagId));
  if (!tag.$isLoaded || !actions) return <div className="text-sm">Loading...</div>;
  return (
    <ObjectDetailsBody
      dialogKey="tagId"
      actions={actions}
      content={tag.content}
      placeholder="Add a description for this tag..."
      notes={liveNotesNewestFirst(tag.entries)}
      notesHeading="Related Notes"
      deleteLabel="Delete tag"
      renderDelete={(open, setOpen) => <TagDeleteDialog tagId={tagId} open={open} setOpen={setOpen} />}
    />
  );
}

export function TagDeleteDialog({ tagId, open, setOpen }: { tagId: string; open: boolean; setOpen: (open: boolean) => void }) {
  const tag = useCoState(Tag, tagId);
  const actions = useWorkspaceActions();
  return (
    <ObjectDeleteDialog
      open={open}
      setOpen={setOpen}
      dialogKey="tagId"
      what="the tag "
      name={tag.$isLoaded ? readTag(tag).name : undefined}
      onDelete={async () => {
        if (!actions) throw new Error("The workspace is still loading");
        await actions.deleteTag({ tagId });
      }}
    />
  );
}
