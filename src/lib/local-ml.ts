// Warm-up of the programming-language model that paste detection uses. The package (runtime and
// weights) is its own chunk of 1.4 MB, fetched and started only once the pages with editors are
// reached and the page is idle, after the background work asked for before it (error monitoring and
// analytics): the sign-in page never loads it.
import { whenIdleInTurn } from "@/lib/idle";

let warmUp: Promise<void> | undefined;

/**
 * Starts the warm-up on the first call, to load the model once `needed` has settled; later calls
 * share the same promise.
 */
export function initLocalMl(needed: Promise<unknown> = Promise.resolve()): Promise<void> {
  warmUp ??= needed.then(() =>
    whenIdleInTurn(async () => {
      const detection = await import("@quendelworth/detect-programming-language");
      await detection.init();
      // pastes before this are not detected; tests wait for the mark
      performance.mark("qw:local-ml:ready");
    }),
  );
  return warmUp;
}
