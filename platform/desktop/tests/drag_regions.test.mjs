// The drag-region script in a page of its own: which presses move or maximise the window.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { Window } from "happy-dom";

const source = readFileSync(new URL("../scripts/drag_regions.js", import.meta.url), "utf8");

function page(html) {
  const window = new Window();
  const calls = [];
  window.__DESKTOP__ = { core: { invoke: async (cmd) => calls.push(cmd) } };
  window.document.body.innerHTML = html;
  window.eval(source);
  const press = (selector, init = {}) => {
    const target = window.document.querySelector(selector);
    const event = new window.MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, detail: 1, ...init });
    target.dispatchEvent(event);
    return event.defaultPrevented;
  };
  return { window, calls, press };
}

const HTML = `
  <header data-desktop-drag-region>
    <span id="title">Notes</span>
    <button id="button"><span id="in-button">New</span></button>
    <a id="link" href="/x">x</a>
    <input id="field">
    <div data-desktop-drag-region="false"><span id="opted-out">menu</span></div>
  </header>
  <main><p id="content">text</p></main>`;

test("presses on a region move or maximise the window; presses on its controls and elsewhere don't", () => {
  const cases = [
    ["the region itself", "header", {}, "plugin:window|start_dragging"],
    ["plain text inside it", "#title", {}, "plugin:window|start_dragging"],
    ["a double press", "#title", { detail: 2 }, "plugin:window|internal_toggle_maximize"],
    ["a triple press", "#title", { detail: 3 }, null],
    ["the secondary button", "#title", { button: 2 }, null],
    ["a button inside it", "#in-button", {}, null],
    ["a link inside it", "#link", {}, null],
    ["a field inside it", "#field", {}, null],
    ["a part that opts out", "#opted-out", {}, null],
    ["the page outside any region", "#content", {}, null],
  ];
  for (const [name, selector, init, expected] of cases) {
    const { calls, press } = page(HTML);
    const prevented = press(selector, init);
    assert.deepEqual(calls, expected ? [expected] : [], name);
    // a press that moves the window selects no text
    assert.equal(prevented, expected !== null, name);
  }
});

test("a press the page already handled is left alone, and without the shell nothing is listened to", () => {
  const { window, calls, press } = page(HTML);
  window.document.querySelector("#title").addEventListener("mousedown", (e) => e.preventDefault());
  press("#title");
  assert.deepEqual(calls, []);

  const bare = new Window();
  bare.document.body.innerHTML = HTML;
  assert.doesNotThrow(() => bare.eval(source));
});
