import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FOCUS_WAIT_LIMIT_MS, focusWhenReady, releaseTyping, typeIntoNextNote } from "./focus-when-ready";

afterEach(() => {
  releaseTyping();
  document.body.innerHTML = "";
});

const editor = (id: string) => {
  const el = document.createElement("div");
  el.id = id;
  el.tabIndex = 0;
  el.setAttribute("contenteditable", "true");
  return el;
};
const key = (k: string, init: KeyboardEventInit = {}) => {
  const event = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
};

describe("focusWhenReady", () => {
  // the request's own timers run on a fake clock, so "not yet" is checked at an exact moment
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
  afterEach(() => vi.useRealTimers());
  const after = (ms: number) => vi.advanceTimersByTimeAsync(ms);
  const focused = () => (document.activeElement === document.body ? null : document.activeElement?.id);

  it("waits for the element to appear, then gives it the focus", async () => {
    focusWhenReady(() => document.getElementById("note"));
    await after(1000);
    expect(focused()).toBeNull();
    document.body.append(editor("note"));
    await after(0);
    expect(focused()).toBe("note");
  });

  it("waits while a dialog is open, and focuses once it has gone", async () => {
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    document.body.append(dialog, editor("note"));
    focusWhenReady(() => document.getElementById("note"));
    await after(1000);
    expect(focused()).toBeNull();
    dialog.remove();
    await after(0);
    expect(focused()).toBe("note");
  });

  it("does nothing once withdrawn, after its limit, or before its delay", async () => {
    const withdraw = focusWhenReady(() => document.getElementById("note"));
    withdraw();
    document.body.append(editor("note"));
    await after(FOCUS_WAIT_LIMIT_MS);
    expect(focused()).toBeNull();

    document.getElementById("note")!.remove();
    focusWhenReady(() => document.getElementById("note"), { limitMs: 500 });
    await after(500);
    document.body.append(editor("note"));
    await after(0);
    expect(focused()).toBeNull();

    focusWhenReady(() => document.getElementById("note"), { delayMs: 60 });
    await after(59);
    expect(focused()).toBeNull();
    await after(1);
    await after(1); // the hand-over's own tick
    expect(focused()).toBe("note");
  });
});

describe("typing for the next note", () => {
  it("lets the control go and keeps the characters typed until the note's editor takes them", async () => {
    const field = document.createElement("input");
    document.body.append(field);
    field.focus();
    typeIntoNextNote();
    expect(document.activeElement).toBe(document.body);
    // characters and line breaks are kept (and held back from the page); shortcuts and other keys are not
    expect(key("h").defaultPrevented).toBe(true);
    expect(key("i").defaultPrevented).toBe(true);
    expect(key("Enter").defaultPrevented).toBe(true);
    expect(key("n", { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(key("ArrowLeft").defaultPrevented).toBe(false);
    expect(releaseTyping()).toBe("hi\n");
    expect(releaseTyping()).toBe("");
  });

  it("keeps nothing that goes into a control", () => {
    typeIntoNextNote();
    const field = document.createElement("input");
    document.body.append(field);
    field.focus();
    expect(key("x").defaultPrevented).toBe(false);
    expect(releaseTyping()).toBe("");
  });
});
