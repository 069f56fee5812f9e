/**
 * What the program's end waits for: the signed-in replica's changes kept by the web view's store and
 * sent to the sync service. An end that does not wait can leave the store holding a record without the
 * changes it refers to (a workspace added to the account but not its lists).
 */
type Settle = (timeoutMs: number) => Promise<unknown>;

/** How long Shutdown and Restart wait at most, so the program still ends within a second. */
export const END_SETTLE_MS = 600;

let settle: Settle | null = null;

/** Registers the signed-in session's wait; the returned function takes it back. */
export function registerPendingWrites(fn: Settle): () => void {
  settle = fn;
  return () => {
    if (settle === fn) settle = null;
  };
}

/** Resolves once the session's changes are kept and sent, or after `timeoutMs`; never rejects. */
export async function settlePendingWrites(timeoutMs = END_SETTLE_MS): Promise<void> {
  const wait = settle;
  if (!wait) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  await Promise.race([
    Promise.resolve()
      .then(() => wait(timeoutMs))
      .catch(() => undefined),
    new Promise((resolve) => (timer = setTimeout(resolve, timeoutMs))),
  ]);
  clearTimeout(timer);
}
