import { waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { focusWhenReady, releaseTyping, typeIntoNextNote } from "./focus-when-ready";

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
  it("waits for the element to appear, then gives it the focus", async () => {
    focusWhenReady(() => document.getElementById("note"));
    await new Promise((r) => setTimeout(r, 20));
    expect(document.activeElement).toBe(document.body);
    document.body.append(editor("note"));
    await waitFor(() => expect(document.activeElement?.id).toBe("note"));
  });

  it("waits while a dialog is open, and focuses once it has gone", async () => {
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    document.body.append(dialog, editor("note"));
    focusWhenReady(() => document.getElementById("note"));
    await new Promise((r) => setTimeout(r, 20));
    expect(document.activeElement).toBe(document.body);
    dialog.remove();
    await waitFor(() => expect(document.activeElement?.id).toBe("note"));
  });

  it("does nothing once withdrawn, or after its delay only", async () => {
    const withdraw = focusWhenReady(() => document.getElementById("note"));
    withdraw();
    document.body.append(editor("note"));
    await new Promise((r) => setTimeout(r, 20));
    expect(document.activeElement).toBe(document.body);

    focusWhenReady(() => document.getElementById("note"), { delayMs: 60 });
    await new Promise((r) => setTimeout(r, 20));
    expect(document.activeElement).toBe(document.body);
    await waitFor(() => expect(document.activeElement?.id).toBe("note"));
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
