// Warm-up of the programming-language model that paste detection uses. The package (runtime and
// weights) is its own chunk, fetched and started only after the first frame is on screen.

let warmUp: Promise<void> | undefined;

const afterFirstFrame = () =>
  new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(resolve, 0));
    else setTimeout(resolve, 0);
  });

/** Starts loading the model on the first call; later calls share the same promise. */
export function initLocalMl(): Promise<void> {
  warmUp ??= afterFirstFrame()
    .then(() => import("@quendelworth/detect-programming-language"))
    .then((detection) => detection.init());
  return warmUp;
}
