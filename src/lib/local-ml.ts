// Warm-up of the programming-language model that paste detection uses. The package (runtime and
// weights) is its own chunk, fetched and started only once the page is idle, after the background
// work asked for before it (error monitoring and analytics).
import { whenIdleInTurn } from "@/lib/idle";

let warmUp: Promise<void> | undefined;

/** Starts loading the model on the first call; later calls share the same promise. */
export function initLocalMl(): Promise<void> {
  warmUp ??= whenIdleInTurn(async () => {
    const detection = await import("@quendelworth/detect-programming-language");
    await detection.init();
    // pastes before this are not detected; tests wait for the mark
    performance.mark("qw:local-ml:ready");
  });
  return warmUp;
}
