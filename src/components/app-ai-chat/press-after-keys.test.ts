import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KEYS_SETTLE_MS, pressAfterKeys } from "./press-after-keys";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

type Step = ["press", number] | ["key", number] | ["enter", number] | ["wait", number];

/** What the typed text was each time the press acted, for events arriving in the order given. */
function run(steps: Step[]): string[] {
  let text = "";
  const acted: string[] = [];
  const press = pressAfterKeys(() => acted.push(text));
  for (const [kind, value] of steps) {
    if (kind === "press") press.press(value);
    if (kind === "key") {
      press.key(value, false);
      text += "k";
    }
    if (kind === "enter") press.key(value, true);
    if (kind === "wait") vi.advanceTimersByTime(value);
  }
  return acted;
}

describe("a press after keys the web view still held", () => {
  it.each<[string, Step[], string[]]>([
    ["waits a quiet while for keys", [["key", 1], ["press", 5], ["wait", KEYS_SETTLE_MS - 1]], []],
    ["acts once the quiet while has passed", [["key", 1], ["press", 5], ["wait", KEYS_SETTLE_MS]], ["k"]],
    ["waits for keys given before it that arrive after it", [["press", 50], ["key", 10], ["wait", 60], ["key", 20], ["wait", 60], ["key", 30], ["wait", KEYS_SETTLE_MS]], ["kkk"]],
    ["acts at the first key given after it, before that key types", [["press", 50], ["key", 10], ["key", 60], ["wait", KEYS_SETTLE_MS]], ["k"]],
    ["leaves the sending to an Enter given before it", [["press", 50], ["key", 10], ["enter", 20], ["key", 30], ["wait", KEYS_SETTLE_MS]], []],
    ["acts before an Enter given after it", [["press", 50], ["key", 10], ["enter", 60], ["wait", KEYS_SETTLE_MS]], ["k"]],
  ])("%s", (_, steps, acted) => {
    expect(run(steps)).toEqual(acted);
  });

  it("forgets a press when cancelled", () => {
    const act = vi.fn();
    const press = pressAfterKeys(act);
    press.press(5);
    press.cancel();
    vi.advanceTimersByTime(KEYS_SETTLE_MS * 2);
    press.key(10, false);
    expect(act).not.toHaveBeenCalled();
  });
});
