import { once } from "node:events";
import Database from "better-sqlite3";
import { cojsonInternals, type RawCoList, type RawCoMap, type RawCoPlainText, type RawGroup } from "cojson";
import { createWebSocketPeer } from "cojson-transport-ws";
import { Group, type Account } from "jazz-tools";
import { TestJSCrypto } from "jazz-tools/testing";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import WebSocket from "ws";
import { QuendelAccount } from "@quendelworth/jazz-schema";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";
import { actionsWorkspaceResolve, workspaceActions } from "@quendelworth/shared-model";
import type { CloudMaterial } from "../src/init.ts";
import { startSyncServer, type SyncServer } from "../src/sync-server.ts";
import { tempCloud } from "./helpers.ts";

// A removed member writes into the workspace with the handles it kept; a member who stays makes the
// same write. Every member meets the others only in the local sync server.

let cloud: CloudMaterial;
let server: SyncServer;
const logged: string[] = [];
const accounts: Account[] = [];

beforeAll(async () => {
  cloud = await tempCloud();
  server = await startSyncServer({
    dbFile: cloud.files.syncDb,
    apiKey: cloud.secrets.syncApiKey,
    tls: { cert: cloud.cert, key: cloud.key },
    port: 0,
    host: "127.0.0.1",
    log: (line) => logged.push(line),
  });
}, 60_000);

afterAll(async () => {
  for (const account of accounts) await account.$jazz.localNode.gracefulShutdown();
  await server?.close();
});

async function connect(connection: { ws?: WebSocket }) {
  const ws = new WebSocket(`wss://localhost:${server.port}/?key=${encodeURIComponent(cloud.secrets.syncApiKey)}`, {
    ca: cloud.cert,
  });
  await once(ws, "open");
  connection.ws = ws;
  return createWebSocketPeer({
    id: "upstream",
    role: "server",
    websocket: ws as unknown as Parameters<typeof createWebSocketPeer>[0]["websocket"],
  });
}

async function newMember(name: string) {
  const connection = {} as { ws: WebSocket };
  const AccountClass = QuendelAccount.getCoValueClass() as unknown as typeof Account;
  const account = await AccountClass.create({
    creationProps: { name },
    crypto: await TestJSCrypto.create(),
    peers: [await connect(connection)],
  });
  accounts.push(account);
  const node = account.$jazz.localNode;
  return {
    account,
    node,
    session: node.currentSessionID,
    offline: async () => {
      connection.ws.close();
      await once(connection.ws, "close");
    },
    online: async () => node.syncManager.addPeer(await connect(connection)),
    /** The value `id` as this member's node holds it. */
    open: async <T>(id: string) => {
      const value = await node.load(id as never);
      if (value === "unavailable") throw new Error(`${name} cannot load ${id}`);
      return value as unknown as T;
    },
    synced: () => account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 }),
  };
}
type Member = Awaited<ReturnType<typeof newMember>>;

/** Alice's workspace with a note, and a value of a group that takes its members from the workspace's. */
async function workspaceOf(alice: Member, writers: Member[]) {
  const group = Group.create({ owner: alice.account });
  for (const writer of writers) group.addMember(writer.account, "writer");
  const created = newTestWorkspace(group, { name: "Team", clerkId: "org_team" });
  const workspace = await created.$jazz.ensureLoaded({ resolve: actionsWorkspaceResolve });
  const actions = workspaceActions({ clerkUserId: "user_alice", workspace, loadAs: alice.account });
  const note = actions.newNote({ text: "<p>hello</p>" });
  const inner = Group.create({ owner: alice.account });
  inner.addMember(group);
  const board = inner.$jazz.raw.createMap({ status: "open" });
  await alice.synced();
  return {
    group,
    ids: {
      group: group.$jazz.id,
      workspace: workspace.$jazz.id,
      notes: workspace.notes.$jazz.id,
      text: note.text.$jazz.id,
      board: board.id,
    },
  };
}
type Ids = Awaited<ReturnType<typeof workspaceOf>>["ids"];
type Privacy = "private" | "trusting";

type Write = {
  /** Makes the write on `member`'s node; answers the ids of the values it wrote to. */
  make(member: Member, ids: Ids, mark: string, privacy: Privacy): Promise<string[]>;
  /** Whether Alice's view shows the write. */
  shows(alice: Member, ids: Ids, mark: string): Promise<boolean>;
};

const content = <T>(member: Member, id: string) => member.node.getCoValue(id as never).getCurrentContent() as unknown as T;

const writes: Record<string, Write> = {
  "a text edit of a note": {
    make: async (member, ids, mark, privacy) => {
      (await member.open<RawCoPlainText>(ids.text)).insertAfter(0, mark, privacy);
      return [ids.text];
    },
    shows: async (alice, ids, mark) => content<RawCoPlainText>(alice, ids.text).toString().includes(mark),
  },
  "a rename of the workspace": {
    make: async (member, ids, mark, privacy) => {
      (await member.open<RawCoMap>(ids.workspace)).set("name", mark, privacy);
      return [ids.workspace];
    },
    shows: async (alice, ids, mark) => content<RawCoMap>(alice, ids.workspace).get("name") === mark,
  },
  "a new note in the workspace's list": {
    make: async (member, ids, mark, privacy) => {
      const group = await member.open<RawGroup>(ids.group);
      const note = group.createMap({ title: mark }, undefined, privacy);
      (await member.open<RawCoList>(ids.notes)).append(note.id, undefined, privacy);
      return [note.id, ids.notes];
    },
    shows: async (alice, ids, mark) => {
      for (const id of content<RawCoList>(alice, ids.notes).asArray()) {
        if ((await alice.open<RawCoMap>(id as string)).get("title") === mark) return true;
      }
      return false;
    },
  },
  "a write into a group that takes its members from the workspace's": {
    make: async (member, ids, mark, privacy) => {
      (await member.open<RawCoMap>(ids.board)).set("status", mark, privacy);
      return [ids.board];
    },
    shows: async (alice, ids, mark) => content<RawCoMap>(alice, ids.board).get("status") === mark,
  },
};

type Steps = {
  /** The member who stays writes. */
  kept(): Promise<void>;
  /** The member who is removed writes. */
  removed(): Promise<void>;
  remove(): Promise<void>;
};

type Mode = {
  /** Runs the steps, each write stamped after the one before and the removed member's before the removal. */
  run(writers: Member[], steps: Steps): Promise<void>;
  privacy: Privacy;
};

const modes: Record<string, Mode> = {
  // the removed member's node knows of the removal and no longer holds the new key: it writes in
  // the clear, its clock set back to before the removal
  "while connected": {
    run: async (_writers, { kept, removed, remove }) => {
      await kept();
      const before = await distinctMillisecond();
      await remove();
      const clock = vi.spyOn(Date, "now").mockReturnValue(before);
      try {
        await removed();
      } finally {
        clock.mockRestore();
      }
    },
    privacy: "trusting",
  },
  // written offline before the removal, synced after it
  "after reconnecting from offline": {
    run: async (writers, { kept, removed, remove }) => {
      for (const writer of writers) await writer.offline();
      await kept();
      await distinctMillisecond();
      await removed();
      await distinctMillisecond();
      await remove();
      for (const writer of writers) await writer.online();
    },
    privacy: "private",
  },
};

/** A time stamp after every earlier one, with the next write falling into a later millisecond. */
async function distinctMillisecond() {
  const now = Date.now();
  while (Date.now() <= now) await new Promise((r) => setImmediate(r));
  return now + 1;
}

/** Transactions the server stored for `session` on the value `id`. */
function storedTransactions(id: string, session: string) {
  const db = new Database(cloud.files.syncDb, { readonly: true, fileMustExist: true });
  try {
    const row = db
      .prepare(
        `SELECT count(*) AS n FROM transactions t JOIN sessions s ON t.ses = s.rowID
         JOIN coValues c ON s.coValue = c.rowID WHERE c.id = ? AND s.sessionID = ?`,
      )
      .get(id, session) as { n: number };
    return row.n;
  } finally {
    db.close();
  }
}

const refusals = (session: string, id: string) =>
  logged.filter((line) => line.includes(`session ${session} on ${id}:`)).length;

/** Waits until `done` holds, or fails with what was seen after 15 s. */
async function until(what: string, done: () => boolean | Promise<boolean>) {
  const deadline = Date.now() + 15_000;
  while (!(await done())) {
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

const rows = Object.entries(modes).flatMap(([mode, how]) =>
  Object.entries(writes).map(([write, what]) => [mode, write, how, what] as const),
);

describe("a member removed from a workspace", () => {
  it.each(rows)(
    "%s: %s is refused, the same by a member who stays goes through",
    async (_mode, _write, mode, write) => {
      const [alice, bob, carol] = [await newMember("Alice"), await newMember("Bob"), await newMember("Carol")];
      const { group, ids } = await workspaceOf(alice, [bob, carol]);
      for (const writer of [bob, carol]) {
        for (const id of Object.values(ids)) await writer.open(id);
      }
      let refusedIds: string[] = [];
      let keptIds: string[] = [];
      await mode.run([bob, carol], {
        kept: async () => {
          keptIds = await write.make(carol, ids, "KEPT-BY-A-MEMBER", "private");
        },
        removed: async () => {
          refusedIds = await write.make(bob, ids, "REMOVED-MEMBER-WAS-HERE", mode.privacy);
        },
        remove: async () => {
          // the admin's role change itself reaches the server (synced waits for its answer)
          group.removeMember(bob.account);
          await alice.synced();
        },
      });

      // the removed member: answered, not stored, not shown
      await until("the server to refuse Bob's write, or Alice to see it", () =>
        refusedIds.every((id) => refusals(bob.session, id) > 0) || write.shows(alice, ids, "REMOVED-MEMBER-WAS-HERE"),
      );
      expect(await write.shows(alice, ids, "REMOVED-MEMBER-WAS-HERE")).toBe(false);
      for (const id of refusedIds) expect(storedTransactions(id, bob.session)).toBe(0);
      // the member who stays: stored and shown
      await until("Alice to see Carol's write", () => write.shows(alice, ids, "KEPT-BY-A-MEMBER"));
      for (const id of keptIds) expect(storedTransactions(id, carol.session)).toBeGreaterThan(0);

      // a later write by the member who stays still goes through, and the refused one does not come back
      await write.make(carol, ids, "LATER-BY-A-MEMBER", "private");
      await until("Alice to see Carol's later write", () => write.shows(alice, ids, "LATER-BY-A-MEMBER"));
      expect(await write.shows(alice, ids, "REMOVED-MEMBER-WAS-HERE")).toBe(false);
      // answered: the removed member is refused once per time it sends, not in a loop
      for (const id of refusedIds) expect(refusals(bob.session, id)).toBeLessThanOrEqual(2);
    },
    60_000,
  );

  it("is refused when a member's client passes the write on, and that member's own writes still go through", async () => {
    const [alice, bob, carol] = [await newMember("Alice"), await newMember("Bob"), await newMember("Carol")];
    const { group, ids } = await workspaceOf(alice, [bob, carol]);
    const bobsText = await bob.open<RawCoPlainText>(ids.text);
    await carol.open(ids.text);
    await bob.offline();
    const before = await distinctMillisecond();
    group.removeMember(bob.account);
    await alice.synced();
    const clock = vi.spyOn(Date, "now").mockReturnValue(before);
    try {
      bobsText.insertAfter(0, "REMOVED-MEMBER-WAS-HERE", "trusting");
    } finally {
      clock.mockRestore();
    }
    // Bob reaches Carol's client directly; it takes the write (stamped while Bob was a member) and
    // sends it on to the server beside its own
    const [bobOnCarol, carolOnBob] = cojsonInternals.connectedPeers("bob-direct", "carol-direct", {
      peer1role: "client",
      peer2role: "server",
    });
    carol.node.syncManager.addPeer(bobOnCarol);
    bob.node.syncManager.addPeer(carolOnBob);
    const carolsText = content<RawCoPlainText>(carol, ids.text);
    await until("Carol's client to take Bob's write", () => carolsText.toString().includes("REMOVED-MEMBER-WAS-HERE"));
    carolsText.insertAfter(0, "KEPT-BY-A-MEMBER");

    const alicesText = () => content<RawCoPlainText>(alice, ids.text).toString();
    await until("the server to refuse Bob's write, or Alice to see it", () =>
      refusals(bob.session, ids.text) > 0 || alicesText().includes("REMOVED-MEMBER-WAS-HERE"),
    );
    await until("Alice to see Carol's write", () => alicesText().includes("KEPT-BY-A-MEMBER"));
    expect(alicesText()).not.toContain("REMOVED-MEMBER-WAS-HERE");
    expect(storedTransactions(ids.text, bob.session)).toBe(0);
    expect(storedTransactions(ids.text, carol.session)).toBeGreaterThan(0);
  }, 60_000);
});
