// Writers of the sync tests: what a client sent, what the server answered and what its file holds.
import type { LocalNode, RawCoID, RawCoMap } from "cojson";
import { vi } from "vitest";
import { openDatabase } from "../src/sqlite-driver.ts";

/** Resolves once the server has answered every content message the client sent for `id`. */
export function answers(client: LocalNode, id: RawCoID) {
  let sent = 0;
  let answered = 0;
  const send = client.syncManager.trySendToPeer.bind(client.syncManager);
  vi.spyOn(client.syncManager, "trySendToPeer").mockImplementation((peer, msg) => {
    if (msg.action === "content" && msg.id === id) sent++;
    return send(peer, msg);
  });
  const handle = client.syncManager.handleSyncMessage.bind(client.syncManager);
  vi.spyOn(client.syncManager, "handleSyncMessage").mockImplementation((msg, peer) => {
    if (msg.action === "known" && msg.id === id) answered++;
    return handle(msg, peer);
  });
  return () => until(() => sent > 0 && answered >= sent);
}

export async function until(done: () => boolean, what = "the expected state") {
  const deadline = Date.now() + 15_000;
  while (!done()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

/** How many of the client's writes to `id` the server said it keeps. */
export const acked = (client: LocalNode, id: RawCoID) =>
  client.syncManager.peers.upstream?.getKnownState(id)?.sessions[client.currentSessionID] ?? 0;

export const STORED_SQL =
  "SELECT s.lastIdx AS n FROM sessions s JOIN coValues c ON s.coValue = c.rowID WHERE c.id = ? AND s.sessionID = ?";

/** How many of a session's writes to `id` the server's file holds. */
export function stored(file: string, id: RawCoID, session: string) {
  const db = openDatabase(file);
  try {
    const row = db
      .prepare(STORED_SQL)
      .get(id, session) as { n: number } | undefined;
    return row?.n ?? 0;
  } finally {
    db.close();
  }
}

/** A value of its own group, readable by everyone, written `count` times by the client. */
export async function writeMap(client: LocalNode, count: number, from = 0) {
  const group = client.createGroup();
  group.addMember("everyone", "reader");
  const map = group.createMap();
  return { map, ...(await writeMore(map, count, from)) };
}

/** `count` writes of a few hundred bytes each, one per turn of the event loop. */
export async function writeMore(map: RawCoMap, count: number, from: number) {
  for (let i = from; i < from + count; i++) {
    map.set(`k${i}`, `value ${i} `.repeat(40));
    await new Promise((resolve) => setImmediate(resolve));
  }
  return { written: from + count };
}

export const keys = (n: number) => Array.from({ length: n }, (_, i) => `k${i}`).sort();
