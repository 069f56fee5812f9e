/** How long a watch of a user's fields is held open before it is answered unchanged. */
export const USER_WATCH_MS = 20_000;

/** Who waits for which user's fields to change; a change answers every wait on that user at once. */
export type UserChanges = {
  changed(userId: string): void;
  /** Resolves on the next change of the user, after `ms`, or when `signal` aborts, whichever comes first. */
  next(userId: string, ms: number, signal?: AbortSignal): Promise<void>;
};

export function userChanges(): UserChanges {
  const waiting = new Map<string, Set<() => void>>();
  return {
    changed(userId) {
      const wakes = waiting.get(userId);
      waiting.delete(userId);
      for (const wake of wakes ?? []) wake();
    },
    next(userId, ms, signal) {
      return new Promise<void>((resolve) => {
        const wakes = waiting.get(userId) ?? new Set<() => void>();
        waiting.set(userId, wakes);
        const wake = () => {
          clearTimeout(timer);
          signal?.removeEventListener("abort", wake);
          wakes.delete(wake);
          if (wakes.size === 0 && waiting.get(userId) === wakes) waiting.delete(userId);
          resolve();
        };
        const timer = setTimeout(wake, ms);
        signal?.addEventListener("abort", wake, { once: true });
        wakes.add(wake);
      });
    },
  };
}
