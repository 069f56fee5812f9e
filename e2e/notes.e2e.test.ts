import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot } from "./lib/browser";
import { type People, startPeople } from "./lib/people";

// Two people in one note: the invited person opens the other's note, sees its
// text, then both type into it at the same time, in two places and then at one
// spot, and end with the same text, each person's typing in one piece.

let people: People;

beforeAll(async () => {
  people = await startPeople("notes");
});

afterAll(async () => {
  await people?.stop();
});

const editor = (page: Page) => page.locator(".tiptap[contenteditable='true']");
const editorText = (page: Page) => editor(page).innerText();

/** Puts the caret at the end of the note's last block. */
async function caretAtEnd(page: Page) {
  await editor(page).click();
  await page.keyboard.press("Control+End");
}

/** Both type at once, each after clicking `where` on their own page and pressing End. */
async function typeAtOnce(alice: Page, aliceAt: string, aliceText: string, bob: Page, bobAt: string, bobText: string) {
  await editor(alice).getByText(aliceAt).click();
  await alice.keyboard.press("End");
  await editor(bob).getByText(bobAt).click();
  await bob.keyboard.press("End");
  await Promise.all([alice.keyboard.type(aliceText, { delay: 40 }), bob.keyboard.type(bobText, { delay: 45 })]);
}

/** Waits until both pages show the same text and `done` accepts it; returns that text. */
async function sameOnBoth(alice: Page, bob: Page, done: (text: string) => boolean) {
  const settled = "the same text on both pages";
  await expect
    .poll(
      async () => {
        const [a, b] = await Promise.all([editorText(alice), editorText(bob)]);
        return a === b && done(a) ? settled : `A:\n${a}\n---\nB:\n${b}`;
      },
      { timeout: 45_000, interval: 250 },
    )
    .toBe(settled);
  return editorText(alice);
}

describe("one note, two people", () => {
  it("the invited person sees the note, and concurrent typing on both pages ends in the same text", async () => {
    const { signUp, see, reach, open, share } = people;
    const alice = await signUp("alice@example.com");
    await alice.getByRole("button", { name: "Create Personal Workspace" }).click();
    await reach(alice, /\/app\/co_z[^/]+\/co_z[^/?]+/);
    const [, , workspaceId, noteId] = new URL(alice.url()).pathname.split("/");
    await see(alice, "Welcome to Notes - quendelworth");
    await caretAtEnd(alice);
    await alice.keyboard.press("Enter");
    await alice.keyboard.type("Alice keeps this line");
    await expect.poll(() => editorText(alice)).toContain("Alice keeps this line");

    const bob = await share(alice, "bob@example.com", workspaceId!);

    // sees A's note
    await open(bob, `/app/${workspaceId}/${noteId}/`);
    await see(bob, "Alice keeps this line");
    expect(new URL(bob.url()).pathname).toBe(`/app/${workspaceId}/${noteId}/`);

    await open(alice, `/app/${workspaceId}/${noteId}/`);
    await see(alice, "Alice keeps this line");
    await expect.poll(() => editorText(alice), { timeout: 30_000 }).toBe(await editorText(bob));

    // both type at once: A at the end of A's line, B at the end of the heading
    const alicesWord = "marigoldharbour";
    const bobsWord = "quillfeatherstone";
    const heading = "Welcome to Notes - quendelworth";
    await typeAtOnce(alice, "Alice keeps this line", alicesWord, bob, heading, bobsWord);
    const a = await sameOnBoth(alice, bob, (text) => text.includes(alicesWord) && text.includes(bobsWord));
    expect(a).toContain(`Alice keeps this line${alicesWord}`);
    expect(a).toContain(`${heading}${bobsWord}`);

    // both type at the end of the same line at once; the space each types stays
    const merged = `Alice keeps this line${alicesWord}`;
    const alicesWords = " tide pool";
    const bobsWords = " kestrel";
    await typeAtOnce(alice, merged, alicesWords, bob, merged, bobsWords);
    const lineOf = (text: string) => text.split("\n").find((l) => l.startsWith("Alice keeps this line")) ?? "";
    const sorted = (s: string) => [...s].sort().join("");
    const line = lineOf(
      await sameOnBoth(alice, bob, (text) => sorted(lineOf(text)) === sorted(merged + alicesWords + bobsWords)),
    );
    // each person's letters form one run, in the order typed: the line stays readable
    expect([merged + alicesWords + bobsWords, merged + bobsWords + alicesWords]).toContain(line);
    await shot(alice, "notes-two-people-alice");
    await shot(bob, "notes-two-people-bob");
  });
});
