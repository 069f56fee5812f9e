import { QuendelWorkspace } from "@quendelworth/jazz-schema";
import { workspaceActions, type ActionsWorkspace } from "@quendelworth/shared-model";
import type { Account } from "jazz-tools";
import { introNote } from "./intro-note";

type NoteOnList = { $isLoaded: boolean; $jazz: { id: string }; deleted?: boolean; creatorClerkUserId?: string } | null | undefined;

/**
 * The person's newest own note: `notes` is kept newest first. Notes that are
 * deleted or cannot be read are passed over, and another member's note is never chosen.
 */
export const newestOwnNote = (notes: Iterable<NoteOnList>, clerkUserId: string): string | null => {
  for (const note of notes) {
    if (!note?.$isLoaded || note.deleted) continue;
    if (note.creatorClerkUserId === clerkUserId) return note.$jazz.id;
  }
  return null;
};

/**
 * The note the landing opens: the person's newest own note, else a new
 * introduction note. Null when the workspace cannot be loaded (no access).
 */
export async function landingNoteId({
  loadAs,
  clerkUserId,
  workspaceId,
}: {
  loadAs: Account;
  clerkUserId: string;
  workspaceId: string;
}): Promise<string | null> {
  const workspace = await QuendelWorkspace.load(workspaceId, {
    loadAs,
    resolve: {
      activityFeed: true,
      collections: true,
      tags: true,
      quests: true,
      attachments: true,
      notes: { $each: { $onError: "catch" } },
    },
  });
  if (!workspace.$isLoaded) return null;
  const own = newestOwnNote(workspace.notes, clerkUserId);
  if (own) return own;
  const actions = workspaceActions({ loadAs, clerkUserId, workspace: workspace as unknown as ActionsWorkspace });
  return actions.newNote({ text: introNote }).$jazz.id;
}
