// Notes that lists load for a row (the entry and its text) are let go of once no row shows them:
// the sync framework keeps every value it has loaded in memory until it is told to drop it, and a
// value can be dropped only when nothing listens to it and the server has all of it. Its own
// collector waits ten minutes; the lists' notes are dropped a short while after their rows are gone.
import { useJazzContextValue } from "jazz-tools/react";
import { useEffect } from "react";

/** What the sweep needs of the sync node. */
export type SyncNode = { internalUnmountCoValue(id: string): boolean };

/** How long a released value stays in memory (a row scrolled back soon finds it there). */
export const RELEASE_AFTER_MS = 20_000;
const SWEEP_EVERY_MS = 10_000;

/** Ids of values that no row shows any more, with when the last one that showed them went. */
const released = new Map<string, number>();
/** How many rows show each id right now. */
const shown = new Map<string, number>();

/** Marks the ids as shown by one more row; the returned function marks that row gone. */
export function showNoteValues(ids: readonly string[]): () => void {
  for (const id of ids) {
    shown.set(id, (shown.get(id) ?? 0) + 1);
    released.delete(id);
  }
  return () => {
    const now = Date.now();
    for (const id of ids) {
      const left = (shown.get(id) ?? 1) - 1;
      if (left > 0) shown.set(id, left);
      else shown.delete(id), released.set(id, now);
    }
  };
}

/**
 * Drops from the node the values released at least `ageMs` ago. A value the framework still needs
 * (another view listens to it, or the server does not have all of it yet) stays, and is tried again
 * once a row shows and releases it again.
 */
export function sweepReleased(node: SyncNode, now = Date.now(), ageMs = RELEASE_AFTER_MS): number {
  let dropped = 0;
  for (const [id, at] of released) {
    if (now - at < ageMs) continue;
    released.delete(id);
    if (node.internalUnmountCoValue(id)) dropped++;
  }
  return dropped;
}

/** Keeps `ids` marked as shown while the calling row is mounted. */
export function useShownNoteValues(...ids: (string | null | undefined)[]) {
  const key = ids.filter(Boolean).join(" ");
  useEffect(() => (key ? showNoteValues(key.split(" ")) : undefined), [key]);
}

/** Sweeps the released values of the signed-in session's sync node now and then. */
export function NoteMemorySweeper() {
  const context = useJazzContextValue();
  const node = "node" in context ? (context.node as SyncNode | undefined) : undefined;
  useEffect(() => {
    if (!node) return;
    const timer = setInterval(() => sweepReleased(node), SWEEP_EVERY_MS);
    return () => clearInterval(timer);
  }, [node]);
  return null;
}
