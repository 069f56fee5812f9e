import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot } from "./lib/browser";
import { type People, startPeople } from "./lib/people";

// The workspace screen with two members: each writes a note, the notes list's member filter and quick
// open find them, and the layouts follow the window's width and the shortcuts.

let people: People;

beforeAll(async () => {
  people = await startPeople("main-screen");
});

afterAll(async () => {
  await people?.stop();
});


const editor = (page: Page) => page.locator(".tiptap[contenteditable='true']");
const list = (page: Page) => page.getByTestId("notes-list");

/** A new note by the shortcut, with `text` as its first line. */
async function writeNote(page: Page, text: string) {
  const before = page.url();
  await page.keyboard.press("Control+n");
  await page.waitForURL((url) => url.toString() !== before);
  await editor(page).click();
  await page.keyboard.type(text);
  await expect.poll(() => editor(page).innerText()).toContain(text);
}

/** Widths of the panes once the slide has settled. */
async function settledWidths(page: Page) {
  const read = () =>
    page.evaluate(() => {
      const width = (id: string) => Math.round(document.querySelector(`[data-testid="${id}"]`)!.getBoundingClientRect().width);
      const paneLeft = (id: string) => Math.round(document.querySelector(`[data-testid="${id}"]`)!.getBoundingClientRect().left);
      return {
        main: width("main-container"),
        chat: width("chat-pane"),
        note: width("note-pane"),
        menu: width("side-menu"),
        // the note is in front when it starts at the container's left edge
        noteShown: Math.abs(paneLeft("note-pane") - paneLeft("main-container")) <= 1,
      };
    });
  let last = await read();
  for (;;) {
    await page.waitForTimeout(350);
    const next = await read();
    if (JSON.stringify(next) === JSON.stringify(last)) return next;
    last = next;
  }
}

describe("the workspace screen", () => {
  it("two members' notes: the list shows one's own by default and everyone's after Select All; quick open finds the other's note", async () => {
    const { signUp, see, reach, share } = people;
    const alice = await signUp("alice@example.com");
    await alice.setViewportSize({ width: 1400, height: 900 });
    await alice.getByRole("button", { name: "Create Personal Workspace" }).click();
    await reach(alice, /\/app\/co_z[^/]+\/co_z[^/?]+/);
    const [, , workspaceId] = new URL(alice.url()).pathname.split("/");
    await see(alice, "Welcome to Notes - quendelworth");
    await writeNote(alice, "Alice harbour plan");

    const bob = await share(alice, "bob@example.com", workspaceId!);
    await see(bob, "Welcome to Notes - quendelworth");
    await writeNote(bob, "Bob lighthouse memo");

    await people.open(alice, `/app/${workspaceId}/`);
    await see(alice, "Alice harbour plan");
    await expect.poll(() => list(alice).innerText()).toContain("Alice harbour plan");
    expect(await list(alice).innerText()).not.toContain("Bob lighthouse memo");

    await alice.getByRole("button", { name: "My notes" }).click();
    await alice.getByRole("option", { name: "Select All" }).click();
    await alice.keyboard.press("Escape");
    await see(alice, "All notes");
    await expect.poll(() => list(alice).innerText(), { timeout: 30_000 }).toContain("Bob lighthouse memo");
    await shot(alice, "main-screen-journal-all-notes");

    await editor(alice).click();
    await alice.keyboard.press("Control+p");
    // a part of a word, then its beginning
    await alice.getByPlaceholder("Select note").fill("ghthou");
    await alice.getByRole("option", { name: "Bob lighthouse memo" }).waitFor();
    await alice.getByPlaceholder("Select note").fill("lighthous");
    await alice.getByRole("option", { name: "Bob lighthouse memo" }).waitFor();
    await expect.poll(() => alice.getByTestId("note-preview").innerText()).toContain("Bob lighthouse memo");
    await shot(alice, "main-screen-quick-open");
    await alice.keyboard.press("Enter");
    await see(alice, "Bob lighthouse memo");
    await expect.poll(() => new URL(alice.url()).searchParams.get("searchModal")).toBeNull();
    await expect.poll(() => editor(alice).innerText()).toContain("Bob lighthouse memo");
  });

  it("the layouts follow the window's width and the shortcuts", async () => {
    const { signUp, reach } = people;
    const carol = await signUp("carol@example.com");
    await carol.getByRole("button", { name: "Create Personal Workspace" }).click();
    await reach(carol, /\/app\/co_z[^/]+\/co_z[^/?]+/);
    await editor(carol).waitFor();

    // window width -> W = width - 2; the menu is mounted in the journal layout
    const cases = [
      { width: 1202, main: 840, pane: 420, sliding: false },
      { width: 1201, main: 839, pane: 807, sliding: true },
      { width: 2000, main: 1576, pane: 788, sliding: false },
    ];
    for (const c of cases) {
      await carol.setViewportSize({ width: c.width, height: 800 });
      const got = await settledWidths(carol);
      expect({ width: c.width, main: got.main, chat: got.chat, note: got.note, menu: got.menu }).toEqual({
        width: c.width,
        main: c.main,
        chat: c.pane,
        note: c.pane,
        menu: 360,
      });
      expect(await carol.getByRole("button", { name: "Show Chat" }).isVisible()).toBe(c.sliding);
    }

    await carol.setViewportSize({ width: 1000, height: 800 });
    // hiding the menu lowers the break point: both panes side by side in 998
    await carol.getByRole("button", { name: /Hide menu/ }).click();
    expect(await settledWidths(carol)).toMatchObject({ main: 998, chat: 499, note: 499, menu: 0 });
    await carol.getByRole("button", { name: "Show menu" }).click();
    expect(await settledWidths(carol)).toMatchObject({ main: 638, chat: 606, menu: 360 });

    // focus layout: one pane of 772, the menu ignored and closed
    await carol.setViewportSize({ width: 1400, height: 800 });
    await editor(carol).click();
    await carol.keyboard.press("Control+Shift+I");
    await expect.poll(() => new URL(carol.url()).searchParams.get("mode")).toBe("focus");
    expect(await settledWidths(carol)).toMatchObject({ main: 772, chat: 772, note: 772, menu: 0, noteShown: true });

    await carol.keyboard.press("Control+Shift+U");
    await expect.poll(() => new URL(carol.url()).searchParams.get("focus")).toBe("chat");
    expect(await settledWidths(carol)).toMatchObject({ main: 772, noteShown: false });

    // the menu as a sheet over the content; the backdrop closes it
    await carol.keyboard.press("Control+Shift+E");
    await carol.getByTestId("sheet-backdrop").waitFor();
    expect(await settledWidths(carol)).toMatchObject({ main: 772, menu: 360 });
    await shot(carol, "main-screen-focus-sheet");
    await carol.getByTestId("sheet-backdrop").click({ position: { x: 20, y: 300 } });
    await expect.poll(() => new URL(carol.url()).searchParams.get("menu")).toBe("hidden");

    await carol.keyboard.press("Control+Shift+I");
    await expect.poll(() => new URL(carol.url()).searchParams.get("mode")).toBe("journal");
    expect(await settledWidths(carol)).toMatchObject({ main: 1038, chat: 519, note: 519, menu: 360 });
    await shot(carol, "main-screen-journal");

    // the editor takes the keyboard focus 250 ms after focus becomes "note", not at once: timed in the
    // page from the key press to the editor's focus, which a busy machine only makes later
    const inEditor = () => carol.evaluate(() => !!document.activeElement?.closest(".tiptap"));
    await carol.getByPlaceholder("Ask me anything...").click();
    await expect.poll(() => new URL(carol.url()).searchParams.get("focus")).toBe("chat");
    await carol.evaluate(() => {
      const done = new AbortController();
      let pressed: number | undefined;
      (window as unknown as { __focusDelay?: Promise<number> }).__focusDelay = new Promise((resolve) => {
        const opts = { capture: true, signal: done.signal };
        // NaN: the editor never took the focus
        setTimeout(() => (resolve(Number.NaN), done.abort()), 15_000);
        window.addEventListener("keydown", (e) => void (e.ctrlKey && e.shiftKey && e.key.toLowerCase() === "u" && (pressed ??= performance.now())), opts);
        window.addEventListener("focusin", (e) => {
          if (pressed === undefined || !(e.target as Element).closest?.(".tiptap")) return;
          resolve(performance.now() - pressed);
          done.abort();
        }, opts);
      });
    });
    await carol.keyboard.press("Control+Shift+U");
    await carol.waitForURL((url) => url.searchParams.get("focus") === "note");
    const delay = await carol.evaluate(() => (window as unknown as { __focusDelay: Promise<number> }).__focusDelay);
    expect(delay).toBeGreaterThanOrEqual(240);
    expect(await inEditor()).toBe(true);

    // another note opened from the list while focus is already "note" takes the keyboard: what is typed goes into it
    await writeNote(carol, "Carol second note");
    await carol.getByRole("link", { name: /Welcome to Notes/ }).click();
    await expect.poll(() => editor(carol).innerText()).toContain("Welcome to Notes");
    await expect.poll(inEditor, { timeout: 5_000 }).toBe(true);
    await carol.keyboard.type("Read first: ");
    await expect.poll(() => editor(carol).innerText()).toContain("Read first: Welcome to Notes");
  });
});
