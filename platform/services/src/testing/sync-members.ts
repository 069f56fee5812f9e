// Test fixture: members with a node each, meeting only in the local cloud's sync server.
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { QuendelAccount } from "@quendelworth/jazz-schema";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";
import { ensureCloudDir, startSyncServer } from "../standalone-sync";
import { createWebSocketPeer } from "cojson-transport-ws";
import { Group, type Account } from "jazz-tools";
import { TestJSCrypto } from "jazz-tools/testing";
import { afterAll, beforeAll } from "vitest";
import WebSocket from "ws";
import { actionsWorkspaceResolve, workspaceActions } from "@quendelworth/shared-model";

export type SyncMembers = {
  /** The sync server's address with its key, and the certificate to trust, for clients of other processes. */
  readonly syncUrl: string;
  readonly ca: string;
  /** A new account whose only peer is the sync server. */
  newMember(name: string): Promise<Account>;
  /** Shuts the members' nodes and the server down and removes the server's folder. */
  stop(): Promise<void>;
};

/** Starts a sync server of the local cloud on a free port, with its data in a new temporary folder. */
export async function startSyncMembers(prefix: string): Promise<SyncMembers> {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const cloud = await ensureCloudDir(dir);
  const server = await startSyncServer({
    dbFile: cloud.files.syncDb,
    apiKey: cloud.secrets.syncApiKey,
    tls: { cert: cloud.cert, key: cloud.key },
    port: 0,
    host: "127.0.0.1",
  });
  const syncUrl = `wss://localhost:${server.port}/?key=${encodeURIComponent(cloud.secrets.syncApiKey)}`;
  const peer = async () => {
    const ws = new WebSocket(syncUrl, { ca: cloud.cert });
    await once(ws, "open");
    return createWebSocketPeer({
      id: "upstream",
      role: "server",
      websocket: ws as unknown as Parameters<typeof createWebSocketPeer>[0]["websocket"],
    });
  };
  const accounts: Account[] = [];
  return {
    syncUrl,
    ca: cloud.cert,
    newMember: async (name) => {
      const AccountClass = QuendelAccount.getCoValueClass() as unknown as typeof Account;
      const account = await AccountClass.create({ creationProps: { name }, crypto: await TestJSCrypto.create(), peers: [await peer()] });
      accounts.push(account);
      return account;
    },
    stop: async () => {
      for (const account of accounts) await account.$jazz.localNode.gracefulShutdown();
      await server.close();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Starts the members' sync server before the file's tests and stops it after them. */
export function syncMembersForFile(prefix: string): SyncMembers {
  let members: SyncMembers | undefined;
  beforeAll(async () => {
    members = await startSyncMembers(prefix);
  }, 60_000);
  afterAll(async () => {
    await members?.stop();
  });
  const started = () => {
    if (!members) throw new Error("the sync server has not started");
    return members;
  };
  return {
    get syncUrl() {
      return started().syncUrl;
    },
    get ca() {
      return started().ca;
    },
    newMember: (name) => started().newMember(name),
    stop: () => started().stop(),
  };
}

/** Alice's workspace "Team", which Bob may write to, and Alice's actions on it. */
export async function twoMembersWorkspace(members: SyncMembers) {
  const alice = await members.newMember("Alice");
  const bob = await members.newMember("Bob");
  const group = Group.create({ owner: alice });
  group.addMember(bob, "writer");
  const created = newTestWorkspace(group, { name: "Team", clerkId: "org_team" });
  const workspace = await created.$jazz.ensureLoaded({
    resolve: actionsWorkspaceResolve,
  });
  const actions = workspaceActions({ clerkUserId: "user_alice", workspace, loadAs: alice });
  return { alice, bob, group, workspace, actions };
}

/** Repeats `check` until it passes or 15 s have gone by. */
export const eventually = async <T>(check: () => Promise<T>): Promise<T> => {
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
