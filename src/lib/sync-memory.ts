import type { LocalNode } from "cojson";
import { setGarbageCollectorInterval, setGarbageCollectorMaxAge } from "cojson/dist/config.js";

/**
 * The replica lets go of a value no view has looked at for this long, once the sync service holds all
 * of it; the web view's store keeps it, so a later look reads it back from there. Without this the page
 * keeps every note, chat and message it ever loaded (a scroll through a long notes list loads every
 * row's text) for as long as it runs. The memory comes back once the page's script heap is next
 * collected: the desktop shell's web process runs a full collection every 15 s.
 */
export const UNUSED_VALUE_AGE_MS = 30_000;
/** How often the replica looks for such values. */
export const UNUSED_VALUE_SWEEP_MS = 10_000;

/** Starts the replica's sweep of unused values; a value a view subscribes to, or one not yet sent, stays. */
export function releaseUnusedValues(node: LocalNode): void {
  setGarbageCollectorMaxAge(UNUSED_VALUE_AGE_MS);
  setGarbageCollectorInterval(UNUSED_VALUE_SWEEP_MS);
  node.enableGarbageCollector();
}
