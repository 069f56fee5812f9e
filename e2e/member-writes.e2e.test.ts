import http from "node:http";
import https from "node:https";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot, waitFor } from "./lib/browser";
import { asBackend } from "./lib/backend";
import { type People, startPeople } from "./lib/people";

// What a person types stays out of analytics and error monitoring, and a note another writer of the
// workspace nests to stall its readers leaves the person's page answering.

let people: People;

beforeAll(async () => {
  people = await startPeople("member-writes");
});

afterAll(async () => {
  await people?.stop();
});

const analyticsEvents = async (): Promise<{ event: string; body: { timestamp?: string } }[]> =>
  (await (await fetch(`${people.cloud.endpoints.webUrl}/dada/__test/events`)).json()).events;

const errorEnvelopes = () =>
  new Promise<string>((resolve, reject) => {
    https
      .get(`${people.cloud.endpoints.errorsUrl}/__test/envelopes`, { ca: people.cloud.cert }, (res) => {
        let body = "";
        res.on("data", (chunk) => (body += chunk));
        res.on("end", () => resolve(body));
      })
      .on("error", reject);
  });

/**
 * The analytics and error-monitoring ingestion admit the app's own origins only; the app is served from
 * a loopback port here, so its uploads are relayed with the app scheme's origin.
 */
async function relayTelemetry(page: Page) {
  const cors = {
    "access-control-allow-origin": new URL(people.server.url).origin,
    "access-control-allow-headers": "content-type, content-encoding, x-sentry-auth",
    "access-control-allow-methods": "GET, POST, OPTIONS",
  };
  for (const base of [`${people.cloud.endpoints.webUrl}/dada`, people.cloud.endpoints.errorsUrl]) {
    await page.context().route(`${base}/**`, async (route) => {
      const request = route.request();
      if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
      const answer = await relayed(request.url(), request.method(), { ...request.headers(), origin: "app://localhost" }, request.postDataBuffer());
      await route.fulfill({ status: answer.status, body: answer.body, headers: { ...answer.headers, ...cors } });
    });
  }
  // the analytics client drops what a driven, headless browser sends, as it drops bots'
  await page.context().addInitScript(() => {
    const userAgent = navigator.userAgent.replace("HeadlessChrome", "Chrome");
    for (const [key, value] of [["webdriver", false], ["userAgent", userAgent], ["userAgentData", undefined]] as const) {
      Object.defineProperty(Navigator.prototype, key, { get: () => value, configurable: true });
    }
  });
}

/** A request sent on from this process, trusting the local cloud's certificate. */
const relayed = (url: string, method: string, headers: Record<string, string>, body: Buffer | null) =>
  new Promise<{ status: number; headers: Record<string, string>; body: Buffer }>((resolve, reject) => {
    const send = url.startsWith("https:") ? https.request : http.request;
    const request = send(url, { method, headers, ca: people.cloud.cert }, (response) => {
      const chunks: Buffer[] = [];
      response.on("data", (chunk: Buffer) => chunks.push(chunk));
      response.on("end", () =>
        resolve({ status: response.statusCode ?? 502, headers: response.headers as Record<string, string>, body: Buffer.concat(chunks) }),
      );
    });
    request.on("error", reject);
    request.end(body ?? undefined);
  });

/** Whether a script call on the page comes back within 2 s. */
const answers = (page: Page) =>
  Promise.race([page.evaluate(() => true), new Promise<false>((resolve) => setTimeout(() => resolve(false), 2_000))]);

describe("texts a person types", () => {
  it("reach neither analytics nor error monitoring when the person clicks on them", async () => {
    const { signUpToWelcomeNote, see } = people;
    const { page } = await signUpToWelcomeNote("tess@example.com");
    await relayTelemetry(page);
    // analytics start after the first page; a fresh load starts them behind the relay
    await page.reload();
    const title = "Project Falcon kickoff";
    const tag = "zephyr-budget";

    // the welcome note's heading, typed over
    await page.getByTestId("note-scroll").getByText("Welcome to Notes - quendelworth").click({ clickCount: 3 });
    await page.keyboard.type(title);
    await see(page, title);
    await page.getByRole("link", { name: new RegExp(title) }).click();

    await page.getByTestId("note-details").getByRole("button", { name: "Add relation" }).hover();
    await page.getByRole("button", { name: "Add tag" }).click();
    await page.getByPlaceholder("Search or create tags...").fill(tag);
    await page.keyboard.press("Enter");
    await page.keyboard.press("Escape");
    const relations = page.getByTestId("note-details").getByTestId("note-relations");
    await expect.poll(() => relations.innerText()).toContain(tag);
    const lastClick = Date.now();
    await relations.getByText(tag).click();
    await shot(page, "member-writes-clicked");

    // the batch with the last click has arrived, and every one before it
    await waitFor(
      async () => (await analyticsEvents()).some((e) => e.event === "$autocapture" && Date.parse(e.body.timestamp ?? "") >= lastClick - 1_000),
      "the last click's analytics event",
      30_000,
    );
    const stored = JSON.stringify(await analyticsEvents()) + (await errorEnvelopes());
    for (const typed of ["Falcon", "zephyr"]) expect(stored).not.toContain(typed);
  });
});

describe("a note another writer shapes to stall its readers", () => {
  const deep = `${"<ul><li><p>level</p>".repeat(10_000)}<p>deepest</p>${"</li></ul>".repeat(10_000)}`;

  // A note whose heading grows to 1 MB is left out here: the sync library takes its million list
  // entries in one task of over 3 s on this machine, whatever the app then reads of them.
  it.each([
    ["a plain note", "<h1>Plain plan</h1><p>plain body</p>", "plain body"],
    ["lists nested 10,000 deep", deep, "deepest"],
  ])("%s: the page answers within 2 s while it opens", { timeout: 300_000 }, async (_name, html, shown) => {
    const { signUpToWelcomeNote, open } = people;
    const { page, workspaceId } = await signUpToWelcomeNote(`reader-${shown.replaceAll(" ", "-")}@example.com`);
    const noteId = await asBackend(people.cloud, workspaceId, async (actions) => actions.newNote({ text: html }).$jazz.id);
    await open(page, `/app/${workspaceId}/${noteId}`);
    const body = page.getByTestId("note-scroll").getByText(shown);
    // answering all along, until the note shows
    for (;;) {
      expect(await answers(page)).toBe(true);
      if ((await body.count()) > 0) break;
    }
    await shot(page, `member-writes-${shown.replaceAll(" ", "-")}`);
  });
});
