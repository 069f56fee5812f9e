import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type People, startPeople } from "./lib/people";

// The assistant from the chat pane, with the local cloud's offline model: a request is answered
// in place and leaves its todo item in the workspace; a question it cannot answer says what it needs.

let people: People;

beforeAll(async () => {
  people = await startPeople("assistant");
});

afterAll(async () => {
  await people?.stop();
});

const shots = process.env.QW_SCREENSHOT_DIR;
const shot = async (page: Page, name: string) => {
  if (shots) await page.screenshot({ path: `${shots}/assistant-${name}.png` });
};

async function ask(page: Page, text: string) {
  const input = page.getByPlaceholder("Ask me anything...");
  await expect.poll(() => input.isEnabled(), { timeout: 30_000 }).toBe(true);
  await input.fill(text);
  await input.press("Enter");
}

describe("the assistant", () => {
  it("answers from the pane: a todo item is created and linked in the answer, an open question names the settings", async () => {
    const { signUp, see, reach, open } = people;
    const page = await signUp("ada@example.com");
    await page.getByRole("button", { name: "Create Personal Workspace" }).click();
    await reach(page, /\/app\/co_z[^/]+\/co_z[^/?]+/);
    const [, , workspaceId, noteId] = new URL(page.url()).pathname.split("/");
    await open(page, `/app/${workspaceId}/${noteId}?focus=chat`);

    await ask(page, "create a todo item: Buy milk");
    await see(page, "Created the todo item");
    await expect.poll(() => page.getByRole("link", { name: "Buy milk" }).count(), { timeout: 30_000 }).toBeGreaterThan(0);
    await shot(page, "answered");

    await ask(page, "What is the meaning of life?");
    await see(page, "QW_AI_BASE_URL");
    await shot(page, "open-question");

    await open(page, `/app/${workspaceId}/${noteId}?menuTab=todos`);
    await see(page, "Buy milk");
  }, 180_000);
});
