// Adds notes of about 200 words to a workspace through the sync server, as the backend's account (the
// workspace group's admin) on behalf of one person, and ends once they are synced. One process is one
// batch, so the memory of a batch is given back when it ends; the caller runs as many as it needs.
//   seed.ts <sync url> <ca file> <worker account file> <workspace id> <clerk user id> <first> <count>
import fs from "node:fs";
import { QuendelWorkspace } from "@quendelworth/jazz-schema";
import { workspaceActions, type ActionsWorkspace } from "@quendelworth/shared-model";
import type { Account } from "jazz-tools";
import { startWorker } from "jazz-tools/worker";
import WebSocket from "ws";
import { seededRandom } from "@quendelworth/utils/bench-stats";

const [syncUrl, caFile, accountFile, workspaceId, clerkUserId, first, count] = process.argv.slice(2);
if (!count) throw new Error("usage: seed.ts <sync url> <ca file> <worker account file> <workspace id> <clerk user id> <first> <count>");
const ca = fs.readFileSync(caFile!, "utf8");
const { accountID, accountSecret } = JSON.parse(fs.readFileSync(accountFile!, "utf8"));

const rng = seededRandom;
const WORDS = (
  "the and for with that this from have will about meeting plan review team customer design release budget roadmap " +
  "notes call follow next week today project issue update draft idea question decision risk goal sprint launch " +
  "feedback metrics hiring onboarding vendor contract invoice support outage postmortem migration database server"
).split(" ");

export function noteHtml(n: number): string {
  const random = rng(n + 1);
  const word = () => WORDS[Math.floor(random() * WORDS.length)]!;
  const paragraphs: string[] = [];
  for (let left = 200; left > 0; left -= 40) paragraphs.push(`<p>${Array.from({ length: Math.min(40, left) }, word).join(" ")}</p>`);
  return `<h1>Journal ${n}: ${word()} ${word()}</h1>${paragraphs.join("")}`;
}

const trusting = class extends WebSocket {
  constructor(url: string | URL, protocols?: string | string[]) {
    super(url, protocols, { ca });
  }
};

const { worker, shutdownWorker } = await startWorker({
  accountID,
  accountSecret,
  syncServer: syncUrl,
  WebSocket: trusting as never,
  skipInboxLoad: true,
  asActiveAccount: false,
});
const workspace = await QuendelWorkspace.load(workspaceId!, {
  loadAs: worker as Account,
  resolve: { activityFeed: true, collections: true, notes: true, tags: true, quests: true, attachments: true },
});
if (!workspace.$isLoaded) throw new Error(`workspace ${workspaceId} does not load as the backend's account`);
const actions = workspaceActions({ loadAs: worker as Account, clerkUserId: clerkUserId!, workspace: workspace as unknown as ActionsWorkspace });
for (let i = Number(first); i < Number(first) + Number(count); i++) actions.newNote({ text: noteHtml(i) });
await (worker as Account).$jazz.waitForAllCoValuesSync({ timeout: 120_000 });
await shutdownWorker();
