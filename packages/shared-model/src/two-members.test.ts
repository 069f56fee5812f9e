import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Entry, QuendelAccount, QuendelWorkspace, Tag } from "@quendelworth/jazz-schema";
import { ensureCloudDir } from "@quendelworth/local-cloud/init";
import { startSyncServer, type SyncServer } from "@quendelworth/local-cloud/sync-server";
import { createWebSocketPeer } from "cojson-transport-ws";
import { Account, Group } from "jazz-tools";
import { TestJSCrypto } from "jazz-tools/testing";
import WebSocket from "ws";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { workspaceActions } from "./workspace-actions";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";

// Two members, each with their own node, meeting only in the local cloud's sync server.
let dir: string;
let server: SyncServer;
let peerFor: () => Promise<ReturnType<typeof createWebSocketPeer>>;
const accounts: Account[] = [];

const newMember = async (name: string) => {
  const AccountClass = QuendelAccount.getCoValueClass() as unknown as typeof Account;
  const account = await AccountClass.create({ creationProps: { name }, crypto: await TestJSCrypto.create(), peers: [await peerFor()] });
  accounts.push(account);
  return account;
};

const eventually = async (check: () => Promise<void>) => {
  const deadline = Date.now() + 15_000;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
};

beforeAll(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-shared-model-"));
  const cloud = await ensureCloudDir(dir);
  server = await startSyncServer({
    dbFile: cloud.files.syncDb,
    apiKey: cloud.secrets.syncApiKey,
    tls: { cert: cloud.cert, key: cloud.key },
    port: 0,
    host: "127.0.0.1",
  });
  peerFor = async () => {
    const url = `wss://localhost:${server.port}/?key=${encodeURIComponent(cloud.secrets.syncApiKey)}`;
    const ws = new WebSocket(url, { ca: cloud.cert });
    await once(ws, "open");
    return createWebSocketPeer({
      id: "upstream",
      role: "server",
      websocket: ws as unknown as Parameters<typeof createWebSocketPeer>[0]["websocket"],
    });
  };
}, 60_000);

afterAll(async () => {
  for (const account of accounts) await account.$jazz.localNode.gracefulShutdown();
  await server?.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

describe("two members through the local sync server", () => {
  it("what one creates and links, the other sees on both sides", async () => {
    const alice = await newMember("Alice");
    const bob = await newMember("Bob");
    const group = Group.create({ owner: alice });
    group.addMember(bob, "writer");
    const created = newTestWorkspace(group, { name: "Team", clerkId: "org_team" });
    const workspace = await created.$jazz.ensureLoaded({
      resolve: { activityFeed: true, notes: true, tags: true, collections: true, quests: true, attachments: true },
    });
    const actions = workspaceActions({ clerkUserId: "user_alice", workspace, loadAs: alice });
    const note = actions.newNote({ text: "<p>shared</p>" });
    const tagId = actions.createNewTag({ name: "Shared" });
    await actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
    await alice.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });

    await eventually(async () => {
      const [tag, entry, ws] = await Promise.all([
        Tag.load(tagId, { loadAs: bob, resolve: { entries: true } }),
        Entry.load(note.$jazz.id, { loadAs: bob, resolve: { text: true, tags: true } }),
        QuendelWorkspace.load(workspace.$jazz.id, { loadAs: bob, resolve: { notes: true } }),
      ]);
      if (!tag.$isLoaded || !entry.$isLoaded || !ws.$isLoaded) throw new Error("not there yet");
      expect(tag.entries.map((e) => e?.$jazz.id)).toEqual([note.$jazz.id]);
      expect(entry.tags.map((t) => t?.$jazz.id)).toEqual([tagId]);
      expect(entry.text.toString()).toBe("<p>shared</p>");
      expect(ws.notes.map((n) => n?.$jazz.id)).toEqual([note.$jazz.id]);
    });
  }, 60_000);
});
