import { type ChildProcess, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Entry, Quest, QuendelWorkspace } from "@quendelworth/jazz-schema";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";
import { Account, Group } from "jazz-tools";
import { afterAll, describe, expect, it } from "vitest";
import { ensureWorkerAccount } from "../src/backend/worker-account.ts";
import { eventually, syncMembersForFile } from "../src/testing/sync-members.ts";
import type { SkewedWorkerSees, SkewedWorkerStart, SkewedWorkerWrote } from "./clock-skew/skewed-worker.ts";

// Another member, the backend's worker session, runs in a process of its own whose clock is wrong.
const members = syncMembersForFile("qw-clock-skew-");
const servicesDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-clock-skew-worker-"));
const children: ChildProcess[] = [];
afterAll(() => {
  for (const child of children) if (child.exitCode === null) child.kill("SIGKILL");
  fs.rmSync(dataDir, { recursive: true, force: true });
});

function skewedWorker(skewMs: number) {
  const child = spawn(process.execPath, ["--import", "tsx", "test/clock-skew/skewed-worker.ts"], {
    cwd: servicesDir,
    env: { ...process.env, QW_TEST_CLOCK_SKEW_MS: String(skewMs) },
    stdio: ["ignore", "pipe", "pipe", "ipc"],
  });
  children.push(child);
  let output = "";
  child.stdout!.on("data", (chunk) => (output += chunk));
  child.stderr!.on("data", (chunk) => (output += chunk));
  const replies: unknown[] = [];
  let ended: Error | undefined;
  let wake: (() => void) | undefined;
  child.on("message", (message) => {
    replies.push(message);
    wake?.();
  });
  child.on("exit", (code) => {
    ended = new Error(`the skewed worker ended (${code}):\n${output}`);
    wake?.();
  });
  const reply = async <T>() => {
    while (replies.length === 0) {
      if (ended) throw ended;
      await new Promise<void>((resolve) => (wake = resolve));
    }
    return replies.shift() as T;
  };
  return { send: (message: unknown) => child.send(message as never), reply };
}

const HOUR = 60 * 60 * 1000;

describe("a member whose device clock is wrong", () => {
  it.concurrent.each([
    { clock: "a day behind", skewMs: -24 * HOUR },
    { clock: "an hour behind", skewMs: -HOUR },
    { clock: "five minutes behind", skewMs: -5 * 60 * 1000 },
    { clock: "30 s behind", skewMs: -30 * 1000 },
    { clock: "an hour ahead", skewMs: HOUR },
  ])("with a clock $clock: her writes are kept, and a later write of another member wins over hers", async ({ skewMs }) => {
    const { account: worker } = await ensureWorkerAccount({ dataDir: path.join(dataDir, String(skewMs)), syncUrl: members.syncUrl, ca: members.ca });
    const alice = await members.newMember("Alice");
    const group = Group.create({ owner: alice });
    const joining = await Account.load(worker.accountID, { loadAs: alice });
    if (!joining.$isLoaded) throw new Error("the worker's account did not load");
    group.addMember(joining, "writer");
    const workspace = newTestWorkspace(group, { name: "Skewed" });
    await alice.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });

    const skewed = skewedWorker(skewMs);
    skewed.send({ worker, syncUrl: members.syncUrl, ca: members.ca, workspaceId: workspace.$jazz.id } satisfies SkewedWorkerStart);
    const wrote = await skewed.reply<SkewedWorkerWrote>();

    const quest = await eventually(async () => {
      const [ws, note, item] = await Promise.all([
        QuendelWorkspace.load(workspace.$jazz.id, { loadAs: alice, resolve: { notes: true } }),
        Entry.load(wrote.noteId, { loadAs: alice, resolve: { text: true } }),
        Quest.load(wrote.questId, { loadAs: alice }),
      ]);
      if (!ws.$isLoaded || !note.$isLoaded || !item.$isLoaded) throw new Error("not there yet");
      expect(ws.notes.$jazz.raw.asArray()).toContain(wrote.noteId);
      expect(note.text.toString()).toBe("<p>written on a wrong clock</p>");
      expect(item.completed).toBe(true);
      return item;
    });
    quest.$jazz.set("completed", false);
    await alice.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    skewed.send("unchecked");

    expect(await skewed.reply<SkewedWorkerSees>()).toEqual({
      notes: [wrote.noteId],
      noteText: "<p>written on a wrong clock</p>",
      completed: false,
    });
    expect(quest.completed).toBe(false);
  }, 60_000);
});
