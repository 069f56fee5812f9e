import { OpenNoteDialog } from "@/components/app-notes-search/open-note-dialog";
import { CollectionDetailsDialog } from "@/components/app-ws-collections/collection-details-dialog";
import { WorkspaceMemberDialog } from "@/components/app-ws-members/workspace-member-dialog";
import { QuestDetailsDialog } from "@/components/app-ws-quests/quest-details-dialog";
import { TagDetailsDialog } from "@/components/app-ws-tags/tag-details-dialog";
import { SettledRelations } from "@/components/objects/repaired-links";
import { WorkspaceHotKeyManager } from "@/workspace-hotkeys";

/** The workspace-wide pieces mounted once beside the child view; each dialog reads its own search parameter. */
export function WorkspaceMounts() {
  return (
    <>
      <WorkspaceHotKeyManager />
      <OpenNoteDialog />
      <QuestDetailsDialog />
      <TagDetailsDialog />
      <CollectionDetailsDialog />
      <WorkspaceMemberDialog />
      <SettledRelations />
    </>
  );
}
