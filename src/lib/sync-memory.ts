import type { LocalNode, RawCoID } from "cojson";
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

/** How often values that views have left are looked at again. */
export const LEFT_VALUE_SWEEP_MS = 2_000;
/** How long a left value is looked at; after that the sweep of unused values above takes it. */
export const LEFT_VALUE_WATCH_MS = 16_000;

const left = new Map<LocalNode, Map<string, number>>();
let leftSweep: ReturnType<typeof setInterval> | undefined;

function sweepLeft() {
  const now = performance.now();
  for (const [node, ids] of left) {
    for (const [id, until] of ids) {
      const gone = !node.hasCoValue(id as RawCoID);
      // a value still loading waits; then the replica's own checks: nothing listens, nothing in
      // memory depends on it, all of it is sent
      const released = !gone && node.getCoValue(id as RawCoID).isAvailable() && node.internalUnmountCoValue(id as RawCoID);
      if (gone || released || now >= until) ids.delete(id);
    }
    if (!ids.size) left.delete(node);
  }
  if (!left.size) {
    clearInterval(leftSweep);
    leftSweep = undefined;
  }
}

/**
 * Lets go of `id` as soon as nothing looks at it any more, rather than once it is unused for
 * {@link UNUSED_VALUE_AGE_MS}: for what a row of a long list loaded, which a scroll leaves behind by
 * the hundred within seconds. A view that shows it again keeps it (and reads it back if it went).
 */
export function releaseWhenLeft(node: LocalNode, id: string): void {
  let ids = left.get(node);
  if (!ids) left.set(node, (ids = new Map()));
  ids.set(id, performance.now() + LEFT_VALUE_WATCH_MS);
  leftSweep ??= setInterval(sweepLeft, LEFT_VALUE_SWEEP_MS);
}
