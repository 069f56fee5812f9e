import { mkdirSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type People, startPeople } from "./lib/people";

// The chat pane beside a note, against the local cloud: the offline model creates a todo item
// through its tool, chats are made and switched, the pane follows the newest answer and offers
// "Scroll to bottom" once scrolled away, the input grows and shrinks; then, against a scripted
// slow model endpoint, Stop cancels an answer and Retry writes a new one into the same reply.

const SHOTS = process.env.QW_SCREENSHOT_DIR ?? join(tmpdir(), "qw-e2e-screenshots");
mkdirSync(SHOTS, { recursive: true });

const shot = async (page: Page, name: string) => {
  const path = join(SHOTS, `${name}.png`);
  await page.screenshot({ path });
  console.log(`screenshot: ${path}`);
};

const input = (page: Page) => page.getByPlaceholder("Ask me anything...");
const pane = (page: Page) => page.locator("[data-chat-pane]");
const answers = (page: Page) => pane(page).locator('[data-role="assistant"]');

async function openPersonalWorkspace(people: People, email: string) {
  const page = await people.signUp(email);
  await page.setViewportSize({ width: 1280, height: 760 });
  await page.getByRole("button", { name: "Create Personal Workspace" }).click();
  await people.reach(page, /\/app\/co_z[^/]+\/co_z[^/?]+/);
  await people.see(page, "Start a conversation");
  return page;
}

let logOf: (page: Page) => string = () => "";

async function ask(page: Page, text: string) {
  await expect.poll(() => input(page).isEnabled(), { timeout: 60_000 }).toBe(true);
  await input(page).fill(text);
  await input(page).press("Enter");
  // a send moves the text out of the draft
  await expect
    .poll(() => input(page).inputValue(), { timeout: 20_000 })
    .toBe("")
    .catch((error: unknown) => {
      throw new Error(`${String(error)}\nthe draft kept "${text}"; the page logged:\n${logOf(page)}`);
    });
}

/** Waits until the newest answer has text and the run status is gone. */
async function answered(page: Page, count: number) {
  await expect
    .poll(() => answers(page).count(), { timeout: 60_000 })
    .toBe(count)
    .catch(async (error: unknown) => {
      throw new Error(`${String(error)}\npane:\n${await pane(page).innerText()}\ninput: ${await input(page).inputValue()}`);
    });
  // the reply exists from the send on; wait for its text (beside its copy button)
  await expect
    .poll(async () => (await answers(page).last().innerText()).replace("Copy message", "").trim().length > 0, { timeout: 60_000 })
    .toBe(true);
  await expect.poll(() => pane(page).locator('svg[aria-label="Writing"], [role="status"], [role="alert"]').count(), { timeout: 60_000 }).toBe(0);
}

/** Records whether the typing indicator ever showed, from now on. */
const watchDots = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { __dots: boolean };
    w.__dots = false;
    new MutationObserver(() => {
      if (document.querySelector('[data-chat-pane] svg[aria-label="Writing"]')) w.__dots = true;
    }).observe(document.body, { subtree: true, childList: true });
  });

describe("the chat pane with the offline model", () => {
  let people: People;
  beforeAll(async () => {
    people = await startPeople("chat");
    logOf = people.log;
  }, 300_000);
  afterAll(async () => {
    await people?.stop();
  });

  it("answers a todo request through its tool, switches chats and follows the newest answer", async () => {
    const page = await openPersonalWorkspace(people, "alice@example.com");
    await shot(page, "chat-empty");

    await watchDots(page);
    await ask(page, "create a todo item: buy milk");
    // the question is the right-hand bubble, the draft is empty again
    await people.see(page, "create a todo item: buy milk");
    await expect.poll(() => input(page).inputValue()).toBe("");
    const row = pane(page).getByRole("button", { name: "Created Todo item" });
    await row.waitFor({ timeout: 60_000 });
    await expect.poll(() => answers(page).last().innerText(), { timeout: 60_000 }).toMatch(/buy milk/i);
    await expect.poll(() => page.evaluate(() => (window as unknown as { __dots: boolean }).__dots)).toBe(true);
    // the run is over: no dots, no spinner
    await expect.poll(() => pane(page).locator('svg[aria-label="Writing"], [role="status"]').count(), { timeout: 60_000 }).toBe(0);
    // the row opens on the created todo item, as a link into the application
    await row.click();
    const link = pane(page).locator("[data-state=open]").getByRole("link", { name: "buy milk" });
    await link.waitFor();
    expect(await link.getAttribute("href")).toMatch(/questId=/);
    await shot(page, "chat-todo-created");

    // a copy of the answer lands on the clipboard
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    const answer = answers(page).last();
    await answer.hover();
    await answer.getByRole("button", { name: "Copy message" }).click();
    await answer.getByRole("button", { name: "Copied" }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toMatch(/buy milk/i);

    // a second chat, named, then back through the history with its fuzzy search
    await pane(page).getByRole("button", { name: "New Chat" }).click();
    await people.see(page, "Start a conversation");
    await pane(page).getByLabel("Chat title").fill("Groceries and errands");
    await pane(page).getByRole("button", { name: "Chat history" }).click();
    const search = page.getByPlaceholder("Search chats...");
    await search.fill("grcerrnds");
    await expect.poll(() => page.getByRole("option").first().innerText()).toBe("Groceries and errands");
    await search.fill("no such chat at all qqq");
    await people.see(page, "Could not find chat");
    await search.fill("");
    await page.getByRole("option", { name: "Chat title placeholder" }).click();
    await people.see(page, "create a todo item: buy milk");
    // the list stays open until dismissed
    expect(await search.isVisible()).toBe(true);
    await page.keyboard.press("Escape");

    // enough answers to scroll: the pane stays at the newest one
    for (let i = 0; i < 3; i++) {
      await ask(page, `what can you do, take ${i}`);
      await answered(page, 2 + i);
    }
    const scrollToBottom = pane(page).getByRole("button", { name: "Scroll to bottom" });
    await expect.poll(() => scrollToBottom.count()).toBe(0);
    await answers(page).last().hover();
    await page.mouse.wheel(0, -2000);
    await scrollToBottom.waitFor({ timeout: 10_000 });
    await shot(page, "chat-scrolled-away");
    await scrollToBottom.click();
    await expect.poll(() => scrollToBottom.count(), { timeout: 10_000 }).toBe(0);

    // the input grows to 240 px with 30 lines and scrolls, and is one row again once cleared
    await input(page).fill(Array.from({ length: 30 }, (_, i) => `line ${i}`).join("\n"));
    await expect.poll(() => input(page).evaluate((el) => el.getBoundingClientRect().height)).toBe(240);
    expect(await input(page).evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);
    await input(page).fill("");
    await expect.poll(() => input(page).evaluate((el) => el.getBoundingClientRect().height)).toBeLessThan(60);
    // Shift+Enter is a line break, not a send
    await input(page).press("Shift+Enter");
    expect(await input(page).inputValue()).toBe("\n");
    expect(await answers(page).count()).toBe(4);
    await input(page).fill("");
  }, 240_000);
});

/** A model endpoint whose first answer trickles in for a minute; later answers come at once. */
function slowEndpoint() {
  let requests = 0;
  const chunk = (delta: object, finish: string | null = null) =>
    `data: ${JSON.stringify({ id: "c1", object: "chat.completion.chunk", created: 0, model: "slow", choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;
  const server: Server = createServer(async (req: IncomingMessage, res: ServerResponse) => {
    for await (const _ of req);
    requests++;
    res.writeHead(200, { "content-type": "text/event-stream" });
    if (requests > 1) {
      res.end(chunk({ role: "assistant", content: "A fresh answer after the retry." }) + chunk({}, "stop") + "data: [DONE]\n\n");
      return;
    }
    res.write(chunk({ role: "assistant", content: "Once upon a time " }));
    let words = 0;
    const timer = setInterval(() => {
      if (words++ > 300) {
        clearInterval(timer);
        res.end(chunk({}, "stop") + "data: [DONE]\n\n");
      } else res.write(chunk({ content: `word${words} ` }));
    }, 200);
    res.on("close", () => clearInterval(timer));
  });
  return {
    server,
    start: () => new Promise<string>((resolve) => server.listen(0, "127.0.0.1", () => resolve(`http://127.0.0.1:${(server.address() as AddressInfo).port}/v1`))),
  };
}

describe("the chat pane with a slow model", () => {
  let people: People;
  const endpoint = slowEndpoint();
  const saved = { base: process.env.QW_AI_BASE_URL, model: process.env.QW_AI_MODEL };
  beforeAll(async () => {
    process.env.QW_AI_BASE_URL = await endpoint.start();
    process.env.QW_AI_MODEL = "slow";
    people = await startPeople("chat-slow");
  }, 300_000);
  afterAll(async () => {
    await people?.stop();
    endpoint.server.close();
    for (const [key, value] of [["QW_AI_BASE_URL", saved.base], ["QW_AI_MODEL", saved.model]] as const) {
      if (value === undefined) delete process.env[key];
      else process.env[key] = value;
    }
  });

  it("stops an answer that is being written and retries it into the same reply", async () => {
    const page = await openPersonalWorkspace(people, "bob@example.com");
    await ask(page, "tell me a long story");
    await people.see(page, "Once upon a time");
    await people.see(page, "word3");
    await pane(page).getByRole("button", { name: "Stop generation" }).click();
    await people.see(page, "AI generation cancelled");
    await shot(page, "chat-cancelled");
    // Enter in the draft changes nothing while the chat is in error
    await input(page).fill("anything");
    await input(page).press("Enter");
    expect(await pane(page).getByRole("button", { name: "Send message" }).isDisabled()).toBe(true);
    await pane(page).getByRole("button", { name: "Retry" }).click();
    await people.see(page, "A fresh answer after the retry.");
    expect(await answers(page).count()).toBe(1);
    expect(await pane(page).getByText("AI generation cancelled").count()).toBe(0);
    expect(await input(page).inputValue()).toBe("anything");
    await shot(page, "chat-retried");
  }, 180_000);
});
