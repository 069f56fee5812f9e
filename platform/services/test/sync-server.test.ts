import { once } from "node:events";
import { LocalNode, type RawCoList, type RawCoMap, type RawCoPlainText } from "cojson";
import { NapiCrypto } from "cojson/crypto/NapiCrypto";
import { createWebSocketPeer } from "cojson-transport-ws";
import WebSocket from "ws";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { CloudMaterial } from "../src/init.ts";
import { startSyncServer, type SyncServer } from "../src/sync-server.ts";
import { tempCloud } from "./helpers.ts";

let cloud: CloudMaterial;
let server: SyncServer | undefined;
const nodes: LocalNode[] = [];

async function start() {
  server = await startSyncServer({
    dbFile: cloud.files.syncDb,
    apiKey: cloud.secrets.syncApiKey,
    tls: { cert: cloud.cert, key: cloud.key },
    port: 0,
  });
  return server;
}

function urlFor(key: string | null) {
  const base = `wss://localhost:${server!.port}/`;
  return key === null ? base : `${base}?key=${encodeURIComponent(key)}`;
}

async function openPeer() {
  const ws = new WebSocket(urlFor(cloud.secrets.syncApiKey), { ca: cloud.cert });
  await once(ws, "open");
  return createWebSocketPeer({
    id: "upstream",
    role: "server",
    websocket: ws as unknown as Parameters<typeof createWebSocketPeer>[0]["websocket"],
  });
}

async function newClient(name: string) {
  const crypto = await NapiCrypto.create();
  const { node } = await LocalNode.withNewlyCreatedAccount({
    creationProps: { name },
    peers: [await openPeer()],
    crypto,
  });
  nodes.push(node);
  return node;
}

async function settle(node: LocalNode) {
  await node.syncManager.waitForAllCoValuesSync(10_000);
}

async function eventually<T>(read: () => T, expected: T) {
  const deadline = Date.now() + 10_000;
  while (JSON.stringify(read()) !== JSON.stringify(expected) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
  }
  expect(read()).toEqual(expected);
}

beforeAll(async () => {
  cloud = await tempCloud();
  await start();
});

afterAll(async () => {
  for (const node of nodes) await node.gracefulShutdown().catch(() => {});
  await server?.close();
});

describe("sync server", () => {
  it("answers its health check", async () => {
    const { request } = await import("node:https");
    const body = await new Promise<string>((resolve, reject) => {
      request(`https://localhost:${server!.port}/health`, { ca: cloud.cert }, (res) => {
        let data = "";
        res.on("data", (c) => (data += c));
        res.on("end", () => resolve(data));
      })
        .on("error", reject)
        .end();
    });
    expect(JSON.parse(body)).toEqual({ status: "ok" });
  });

  it.each([
    ["no key", null],
    ["a wrong key", "wrong@key.example"],
    ["an empty key", ""],
  ])("refuses a connection with %s", async (_label, key) => {
    const ws = new WebSocket(urlFor(key), { ca: cloud.cert });
    const [error] = (await once(ws, "error")) as [Error];
    expect(error.message).toBe("Unexpected server response: 401");
  });

  it("keeps what is typed right after another writer's text whose clock runs ahead", async () => {
    const alice = await newClient("Alice");
    const bob = await newClient("Bob");
    const group = alice.createGroup();
    group.addMember("everyone", "writer");
    const text = group.createPlainText("ab");
    await settle(alice);
    const current = (node: LocalNode) => node.getCoValue(text.id).getCurrentContent() as RawCoPlainText;
    if ((await bob.load(text.id)) === "unavailable") throw new Error("not shared");

    const real = Date.now.bind(Date);
    const ahead = vi.spyOn(Date, "now").mockImplementation(() => real() + 2_000);
    try {
      current(alice).insertAfter(1, "x");
    } finally {
      ahead.mockRestore();
    }
    await settle(alice);
    await eventually(() => current(bob).toString(), "abx");
    // typed after "x", stamped earlier than it
    current(bob).insertAfter(2, "y");
    expect(current(bob).toString()).toBe("abxy");
    await settle(bob);
    await eventually(() => current(alice).toString(), "abxy");
    const carol = await newClient("Carol");
    if ((await carol.load(text.id)) === "unavailable") throw new Error("not shared");
    expect(current(carol).toString()).toBe("abxy");
  });

  it("three writers with clocks apart and in the same millisecond converge with a fresh reader", async () => {
    const writers = [await newClient("A"), await newClient("B"), await newClient("C")];
    const group = writers[0]!.createGroup();
    group.addMember("everyone", "writer");
    const text = group.createPlainText("0123456789");
    await settle(writers[0]!);
    for (const node of writers.slice(1)) if ((await node.load(text.id)) === "unavailable") throw new Error("not shared");
    const current = (node: LocalNode) => node.getCoValue(text.id).getCurrentContent() as RawCoPlainText;

    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    const real = Date.now.bind(Date);
    const at = real() + 1_000;
    let inserted = 0;
    let deleted = 0;
    for (let round = 0; round < 12; round++) {
      for (const [w, node] of writers.entries()) {
        const value = current(node);
        // writers whose clocks are seconds apart, or equal to the millisecond
        const stamp = [at, at, at + round * 7, at + 2_500 - round * 150][random(4)]!;
        const clock = vi.spyOn(Date, "now").mockReturnValue(stamp);
        try {
          const length = value.toString().length;
          if (random(4) === 0 && length > 4) {
            const from = random(length - 1);
            value.deleteRange({ from, to: from + 1 });
            deleted++;
          } else {
            const letter = String.fromCharCode(97 + ((round * 3 + w) % 26));
            value.insertAfter(random(length), letter + w);
            inserted += 2;
          }
        } finally {
          clock.mockRestore();
        }
      }
      // some rounds cross in flight, others arrive before the next
      if (round % 3 === 2) await Promise.all(writers.map(settle));
    }
    await Promise.all(writers.map(settle));
    const reader = await newClient("D");
    if ((await reader.load(text.id)) === "unavailable") throw new Error("not shared");
    await eventually(() => {
      const texts = [...writers, reader].map((node) => current(node).toString());
      return texts.every((t) => t === texts[0]) ? "same text" : texts;
    }, "same text");
    // nothing typed is lost: only deletions (two of one character count once) shorten it
    const length = current(reader).toString().length;
    expect(length).toBeGreaterThanOrEqual(10 + inserted - deleted);
    expect(length).toBeLessThanOrEqual(10 + inserted);
  });

  it("two clients converge on a text and a list, and a fresh client reads them after a restart", async () => {
    const alice = await newClient("Alice");
    const bob = await newClient("Bob");

    const group = alice.createGroup();
    group.addMember("everyone", "writer");
    const text = group.createPlainText("hello world");
    const list = group.createList(["first"]);
    await settle(alice);

    const bobText = (await bob.load(text.id)) as RawCoPlainText | "unavailable";
    const bobList = (await bob.load(list.id)) as RawCoList | "unavailable";
    if (bobText === "unavailable" || bobList === "unavailable") throw new Error("not shared");

    // Concurrent edits on both sides.
    text.insertAfter(4, ",");
    bobText.insertAfter(bobText.toString().length - 1, "!");
    await Promise.all([settle(alice), settle(bob)]);
    // both append after "first" in the same instant
    list.append("from alice");
    bobList.append("from bob");
    await Promise.all([settle(alice), settle(bob)]);

    const current = <T>(node: LocalNode, id: string) => node.getCoValue(id as never).getCurrentContent() as T;
    const textOf = (node: LocalNode) => current<RawCoPlainText>(node, text.id).toString();
    const listOf = (node: LocalNode) => current<RawCoList>(node, list.id).asArray();
    await eventually(() => [textOf(alice), textOf(bob)], ["hello, world!", "hello, world!"]);
    await eventually(() => listOf(alice).length, 3);
    await eventually(() => {
      const [a, b] = [listOf(alice), listOf(bob)];
      return JSON.stringify(a) === JSON.stringify(b) ? "same order" : { alice: a, bob: b };
    }, "same order");

    // both set one key of a map in the same millisecond: one value wins on both sides
    const map = group.createMap({ status: "open" });
    await settle(alice);
    const bobMap = (await bob.load(map.id)) as RawCoMap | "unavailable";
    if (bobMap === "unavailable") throw new Error("not shared");
    const now = Date.now();
    const clock = vi.spyOn(Date, "now").mockReturnValue(now);
    try {
      map.set("status", "done by alice");
      bobMap.set("status", "done by bob");
    } finally {
      clock.mockRestore();
    }
    await Promise.all([settle(alice), settle(bob)]);
    const statusOf = (node: LocalNode) => current<RawCoMap>(node, map.id).get("status");
    await eventually(() => {
      const [a, b] = [statusOf(alice), statusOf(bob)];
      return a === b && a !== "open" ? "one value" : { alice: a, bob: b };
    }, "one value");

    const merged = listOf(alice);
    expect([...merged].sort()).toEqual(["first", "from alice", "from bob"]);

    for (const node of nodes.splice(0)) await node.gracefulShutdown();
    await server!.close();
    await start();

    const carol = await newClient("Carol");
    const carolText = (await carol.load(text.id)) as RawCoPlainText | "unavailable";
    const carolList = (await carol.load(list.id)) as RawCoList | "unavailable";
    expect(carolText === "unavailable" ? carolText : carolText.toString()).toBe("hello, world!");
    expect(carolList === "unavailable" ? carolList : carolList.asArray()).toEqual(merged);
  });
});
