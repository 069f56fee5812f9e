import { Entry, readNote } from "@quendelworth/jazz-schema";
import { workspaceActions } from "@quendelworth/shared-model";
import type { Account } from "jazz-tools";
import { markStart } from "@/lib/start-marks";
import { introNote } from "./intro-note";
import { loadWorkspaceLists } from "./load-workspace";

type NoteOnList = { $isLoaded: boolean; $jazz: { id: string } } | null | undefined;

/**
 * The person's newest own note: `notes` is kept newest first. Notes that are
 * deleted or cannot be read are passed over, and another member's note is never chosen.
 */
export const newestOwnNote = (notes: Iterable<NoteOnList>, clerkUserId: string): string | null => {
  for (const note of notes) {
    if (!note?.$isLoaded) continue;
    const { deleted, creatorClerkUserId } = readNote(note);
    if (!deleted && creatorClerkUserId === clerkUserId) return note.$jazz.id;
  }
  return null;
};

/** How many notes the landing reads at once while it looks for the person's newest. */
const LANDING_CHUNK = 8;

/**
 * The note the landing opens: the person's newest own note, else a new
 * introduction note. Null when the workspace cannot be loaded (no access); a workspace whose
 * lists have not arrived yet is waited for.
 * Notes are read from the newest on, a few at a time, and only until one is the person's.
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
  const workspace = await loadWorkspaceLists(loadAs, workspaceId);
  if (!workspace.$isLoaded) return null;
  markStart("landing-lists");
  const ids = [...workspace.notes.$jazz.refs].flatMap((ref) => (ref ? [ref.id] : []));
  for (let i = 0; i < ids.length; i += LANDING_CHUNK) {
    const notes = await Promise.all(ids.slice(i, i + LANDING_CHUNK).map((id) => Entry.load(id, { loadAs })));
    markStart("landing-notes-read");
    const own = newestOwnNote(notes, clerkUserId);
    if (own) return own;
  }
  const actions = workspaceActions({ loadAs, clerkUserId, workspace });
  return actions.newNote({ text: introNote }).$jazz.id;
}
