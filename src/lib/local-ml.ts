// Warm-up of the programming-language model used by paste detection. The model
// package is not part of the app yet; the warm-up resolves at once until it is.

let warmUp: Promise<void> | undefined;

/** Starts loading the model on the first call; later calls share the same promise. */
export function initLocalMl(): Promise<void> {
  warmUp ??= Promise.resolve();
  return warmUp;
}
