/**
 * A pointer press that counts only once the keys typed before it have arrived. The web view hands the
 * page pointer presses ahead of keys it still holds (it passes keys on one at a time, presses at once),
 * so a press of the send button right after fast typing would otherwise send half of what was typed.
 * Events carry the time the person gave them (`timeStamp`), which orders presses and keys alike.
 */

/** How long a press waits, with no key arriving, for keys typed before it. */
export const KEYS_SETTLE_MS = 100;

export type PressAfterKeys = {
  /** A pointer press given at `at`: runs `act` once every key typed before it has arrived. */
  press(at: number): void;
  /** A key given at `at` arrives; `acts` when the key itself does what the press would (Enter sends). */
  key(at: number, acts: boolean): void;
  /** Forgets a press still waiting. */
  cancel(): void;
};

export function pressAfterKeys(act: () => void, settleMs = KEYS_SETTLE_MS): PressAfterKeys {
  let waiting: { at: number; timer: ReturnType<typeof setTimeout> } | null = null;
  const cancel = () => {
    if (waiting) clearTimeout(waiting.timer);
    waiting = null;
  };
  const run = () => {
    cancel();
    act();
  };
  const wait = (at: number) => {
    cancel();
    waiting = { at, timer: setTimeout(run, settleMs) };
  };
  return {
    press: wait,
    key(at, acts) {
      if (!waiting) return;
      // a key given after the press: every key before it has come
      if (at > waiting.at) return run();
      // a key given before the press that does the same (Enter, then a click on send): once is meant
      if (acts) return cancel();
      wait(waiting.at);
    },
    cancel,
  };
}
