import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { watchOutsideRequests } from "./lib/browser";
import { type People, startPeople } from "./lib/people";

// Pasting into a note: code becomes a highlighted code block of its language a moment later,
// prose stays a paragraph, and what is typed right after a paste is kept. Detection runs in
// the page, with no request leaving the machine.

const SHOTS = process.env.QW_SCREENSHOT_DIR ?? join(tmpdir(), "qw-e2e-screenshots");

let people: People;
let page: Page;
let outside: string[];

const editor = () => page.locator(".tiptap[contenteditable='true']");

/** Pastes plain text into the editor as the browser would. */
const paste = (text: string) =>
  editor().evaluate((element, value) => {
    const transfer = new DataTransfer();
    transfer.setData("text/plain", value);
    element.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, text);

/** A fresh empty line at the end of the note, the caret on it. */
async function newLine() {
  await editor().click();
  await page.keyboard.press("Control+End");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
}

const PYTHON = 'def greet(name):\n    """Say hello."""\n    message = f"Hello, {name}!"\n    print(message)\n    return message\n';
const PROSE =
  "We met on Thursday to plan the spring market. Anna will write to the stall holders, and Tom will check the permits before the end of the month.";

beforeAll(async () => {
  people = await startPeople("paste");
  page = await people.signUp("paste@example.com");
  outside = watchOutsideRequests(page);
  await page.getByRole("button", { name: "Create Personal Workspace" }).click();
  await people.reach(page, /\/app\/co_z[^/]+\/co_z[^/?]+/);
  await people.see(page, "Welcome to Notes - quendelworth");
  // a paste before the model has loaded is not detected
  await page.waitForFunction(() => performance.getEntriesByName("qw:local-ml:ready").length > 0, null, { timeout: 60_000 });
}, 240_000);

afterAll(async () => {
  await people?.stop();
});

it("a pasted Python function becomes a py code block", async () => {
  await newLine();
  await paste(PYTHON);
  const block = editor().locator("pre code.language-py");
  await block.waitFor({ timeout: 20_000 });
  expect(await block.textContent()).toBe(PYTHON);
  await page.screenshot({ path: join(SHOTS, "paste-python.png") });
});

it("a pasted paragraph of prose stays a paragraph", async () => {
  await newLine();
  const blocks = await editor().locator("pre").count();
  await paste(PROSE);
  await editor().locator("p", { hasText: "spring market" }).waitFor();
  // Detection has answered when its debug record would have been written; give it that long.
  await page.waitForTimeout(1_500);
  expect(await editor().locator("pre").count()).toBe(blocks);
  expect(await editor().locator("p", { hasText: PROSE }).count()).toBe(1);
});

it("text typed right after a paste, before the code block arrives, is kept outside it", async () => {
  await newLine();
  const blocks = await editor().locator("pre code.language-py").count();
  // Typed in the same task as the paste, so it lands before detection can answer.
  await editor().evaluate((element, value) => {
    const transfer = new DataTransfer();
    transfer.setData("text/plain", value);
    element.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
    document.execCommand("insertText", false, " typed at once");
  }, "import os\n\nfor name in os.listdir('.'):\n    print(name.upper())");
  await expect.poll(() => editor().locator("pre code.language-py").count(), { timeout: 20_000 }).toBe(blocks + 1);
  const block = editor().locator("pre code.language-py").last();
  expect(await block.textContent()).toBe("import os\n\nfor name in os.listdir('.'):\n    print(name.upper())");
  expect(await editor().locator("pre + p").last().textContent()).toBe(" typed at once");
  await page.screenshot({ path: join(SHOTS, "paste-typed.png") });
  expect(outside).toEqual([]);
});
