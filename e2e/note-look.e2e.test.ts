import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot } from "./lib/browser";
import { type People, startPeople } from "./lib/people";
import { installShell } from "./lib/shell";

// How a note looks and moves: a list, task items and a code block drawn as a reader expects in
// both themes (screenshots in the log), the one-time-code boxes under their label, dim
// placeholders, and a long note that scrolls with the wheel under a fixed header.

let people: People;

beforeAll(async () => {
  people = await startPeople("note-look");
});

afterAll(async () => {
  await people?.stop();
});


const box = async (locator: Locator) => {
  const b = await locator.boundingBox();
  if (!b) throw new Error("not on screen");
  return b;
};

/** The alpha of a computed CSS colour ("rgb(...)" is opaque). */
const alphaOf = (color: string) => {
  const slash = /\/\s*([\d.]+)\)$/.exec(color) ?? /^rgba\([^,]+,[^,]+,[^,]+,\s*([\d.]+)\)$/.exec(color);
  return slash ? Number(slash[1]) : 1;
};

/** WCAG contrast of an element's text against the first opaque background behind it. */
const contrastOf = (locator: Locator) =>
  locator.evaluate((el) => {
    const rgb = (c: string) => (c.match(/[\d.]+/g) ?? []).map(Number);
    const luminance = (c: string) => {
      const [r, g, b] = rgb(c).map((v) => {
        const s = v / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
    };
    let back: Element | null = el;
    while (back && (rgb(getComputedStyle(back).backgroundColor)[3] ?? 1) === 0) back = back.parentElement;
    const bg = back ? getComputedStyle(back).backgroundColor : "rgb(255, 255, 255)";
    const [a, b] = [luminance(getComputedStyle(el).color), luminance(bg)].sort((x, y) => y - x);
    return (a! + 0.05) / (b! + 0.05);
  });

describe("the look of a note", () => {
  it("shows the code form's boxes under their label, with dim placeholders", async () => {
    const context = await people.browser.newContext();
    await installShell(context, { clerkPublishableKey: people.cloud.endpoints.publishableKey });
    const page = await context.newPage();
    await page.goto(people.server.url);
    const email = page.getByLabel("Email");
    await email.waitFor({ timeout: 30_000 });
    expect(alphaOf(await email.evaluate((el) => getComputedStyle(el, "::placeholder").color))).toBeLessThan(0.7);
    await email.fill("carol@example.com");
    await page.getByRole("button", { name: "Send email code" }).click();
    const label = page.getByText("One-Time Password", { exact: true });
    await label.waitFor({ timeout: 30_000 });
    const slots = page.locator("[data-input-otp-container] > div > div");
    const [form, first, last] = [await box(label.locator("xpath=ancestor::form")), await box(slots.first()), await box(slots.last())];
    // the boxes sit inside the form, centred on it
    expect(first.x).toBeGreaterThanOrEqual(form.x);
    expect(last.x + last.width).toBeLessThanOrEqual(form.x + form.width + 0.5);
    expect(Math.abs(first.x - form.x - (form.x + form.width - (last.x + last.width)))).toBeLessThan(2);
    // and so does the field's own (invisible) input that takes the typing and the clicks
    const input = await box(page.locator("input[data-input-otp]"));
    expect([input.x >= form.x, input.x + input.width <= form.x + form.width + 0.5]).toEqual([true, true]);
    await shot(page, "signin-code-dark");
    await context.close();
  });

  it("draws a list, task items and a code block in both themes, and a long note scrolls with the wheel", async () => {
    const { signUp, see, reach } = people;
    const page = await signUp("dora@example.com");
    await page.setViewportSize({ width: 1000, height: 700 });
    await page.getByRole("button", { name: "Create Personal Workspace" }).click();
    await reach(page, /\/app\/co_z[^/]+\/co_z[^/?]+/);
    await see(page, "Welcome to Notes - quendelworth");
    const editor = page.locator(".tiptap[contenteditable='true']");
    await editor.click();
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Delete");
    await page.keyboard.type("# Plan for the week\n");
    await page.keyboard.type("* first point\nsecond point\n\n");
    await page.keyboard.type("[ ] open task\n");
    await page.keyboard.type("finished task\n\n");
    await page.keyboard.type("```js ");
    await page.keyboard.type("const answer = 42;\nconsole.log(answer);\n\n\n");
    await page.keyboard.type("After the code.");
    await editor.locator("ul[data-type='taskList'] input").nth(1).click();
    await expect.poll(() => editor.locator("li[data-checked='true']").count()).toBe(1);

    const list = editor.locator("ul:not([data-type])");
    expect(await list.evaluate((el) => getComputedStyle(el).listStyleType)).toBe("disc");
    const pre = editor.locator("pre");
    expect(await pre.evaluate((el) => getComputedStyle(el).backgroundColor)).not.toBe("rgba(0, 0, 0, 0)");
    const column = await box(editor);
    const checkbox = await box(editor.locator("ul[data-type='taskList'] input").first());
    expect(checkbox.x).toBeGreaterThanOrEqual(column.x);
    expect(await editor.locator("ul[data-type='taskList'] input").first().evaluate((el) => getComputedStyle(el).appearance)).toBe(
      "none",
    );
    expect(await contrastOf(editor.locator("p").last())).toBeGreaterThan(4.5);
    await shot(page, "note-dark");

    await page.evaluate(() => localStorage.setItem("useLocalStorage:theme", JSON.stringify("light")));
    await page.reload();
    await editor.locator("pre").waitFor({ timeout: 30_000 });
    expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(false);
    expect(await contrastOf(editor.locator("p").last())).toBeGreaterThan(4.5);
    expect(await contrastOf(editor.locator("h1"))).toBeGreaterThan(4.5);
    await shot(page, "note-light");

    // a long note: the text below the window is reached with the wheel
    await editor.click();
    await page.keyboard.press("Control+End");
    for (let i = 1; i <= 30; i++) await page.keyboard.type(`\nLine ${i} of a long note`);
    const scroller = page.getByTestId("note-scroll");
    await scroller.evaluate((el) => el.scrollTo(0, 0));
    const headerTop = (await box(page.locator("header").first())).y;
    const lastLine = editor.getByText("Line 30 of a long note");
    expect(await lastLine.evaluate((el) => el.getBoundingClientRect().top > window.innerHeight)).toBe(true);
    const pane = await box(scroller);
    await page.mouse.move(pane.x + pane.width / 2, pane.y + pane.height / 2);
    for (let i = 0; i < 10; i++) await page.mouse.wheel(0, 400);
    await expect.poll(() => scroller.evaluate((el) => el.scrollTop)).toBeGreaterThan(300);
    await expect.poll(() => lastLine.evaluate((el) => el.getBoundingClientRect().bottom <= window.innerHeight)).toBe(true);
    expect((await box(page.locator("header").first())).y).toBe(headerTop);
    await shot(page, "note-light-scrolled");
  }, 300_000);
});
