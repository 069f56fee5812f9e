// The sync node as the server runs it (SQLite storage), with clients on in-memory connections: what a
// client is told is kept must be in the file, whatever happened to the writes.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import type Database from "better-sqlite3";
import { LocalNode, cojsonInternals, getSqliteStorage, type CoID, type RawCoID, type RawCoMap } from "cojson";
import { NapiCrypto } from "cojson/crypto/NapiCrypto";
import { afterAll, describe, expect, it } from "vitest";
import { BetterSqliteDriver, openDatabase } from "../src/sqlite-driver.ts";
import { watchStoreFailures } from "../src/sync-storage.ts";
import { acked, answers, keys, stored, until, writeMap, writeMore } from "./sync-writers.ts";

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-acks-"));
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));
const crypto = await NapiCrypto.create();
let files = 0;
let links = 0;

type Server = { node: LocalNode; db: Database.Database; lines: string[]; stop(): void };

function startServer(file: string, driverFor = (db: Database.Database) => new BetterSqliteDriver(db)): Server {
  const secret = crypto.newRandomAgentSecret();
  const node = new LocalNode(secret, crypto.newRandomSessionID(crypto.getAgentID(secret)), crypto);
  const db = openDatabase(file);
  node.setStorage(getSqliteStorage(driverFor(db)));
  const lines: string[] = [];
  const watch = watchStoreFailures(node, file, (line) => lines.push(line));
  return { node, db, lines, stop: () => watch.stop() };
}

/** Connects a client to a server under the peer id "upstream", as the app does on every reconnect. */
function connect(client: LocalNode, server: Server) {
  const [serverAsPeer, clientAsPeer] = cojsonInternals.connectedPeers("upstream", `client-${++links}`, {
    peer1role: "server",
    peer2role: "client",
    persistent: true,
  });
  server.node.syncManager.addPeer(clientAsPeer);
  client.syncManager.addPeer(serverAsPeer);
}

function disconnect(client: LocalNode) {
  client.syncManager.peers.upstream?.gracefulShutdown();
}

async function newClient(server: Server) {
  const { node } = await LocalNode.withNewlyCreatedAccount({ creationProps: { name: "Writer" }, crypto });
  connect(node, server);
  return node;
}

async function readOnNewDevice(server: Server, id: RawCoID) {
  const reader = await newClient(server);
  const value = await reader.load(id as CoID<RawCoMap>);
  if (value === "unavailable") return [];
  return Object.keys((value as RawCoMap).toJSON() as object).sort();
}

/** A writer whose writes the server stored and acknowledged, disconnected from the stopped server. */
async function writtenThenStopped(name: string, count: number) {
  const file = path.join(dir, `${name}-${++files}.db`);
  const server = startServer(file);
  const writer = await newClient(server);
  const { map, written } = await writeMap(writer, count);
  await writer.syncManager.waitForAllCoValuesSync(10_000);
  disconnect(writer);
  server.stop();
  server.db.close();
  return { file, writer, map, written };
}

/** Writes that fail as on a full disk (SQLite's own limit on the file's size), or with an I/O error. */
const failures = {
  "a full disk": {
    reason: "database or disk is full",
    start: (server: Server) => server.db.pragma(`max_page_count = ${server.db.pragma("page_count", { simple: true })}`),
    end: (server: Server) => server.db.pragma("max_page_count = 1073741823"),
  },
  "a disk I/O error": {
    reason: "disk I/O error",
    start: () => (ioError = true),
    end: () => (ioError = false),
  },
};
let ioError = false;
class FailingWrites extends BetterSqliteDriver {
  override run(sql: string, params: unknown[]) {
    if (ioError && sql.startsWith("INSERT")) throw Object.assign(new Error("disk I/O error"), { code: "SQLITE_IOERR" });
    super.run(sql, params);
  }
}

describe("the sync node acknowledges only what it stored", () => {
  it.each([
    ["a full disk", "space is freed while the server runs", "free"],
    ["a full disk", "the server restarts before space is freed", "restart"],
    ["a disk I/O error", "the storage works again while the server runs", "free"],
  ] as const)("%s: %s", async (failure, _label, recovery) => {
    const { reason, start, end } = failures[failure];
    const file = path.join(dir, `full-${++files}.db`);
    let server = startServer(file, (db) => new FailingWrites(db));
    const writer = await newClient(server);
    const { map, written: before } = await writeMap(writer, 5);
    await writer.syncManager.waitForAllCoValuesSync(10_000);
    const answered = answers(writer, map.id);

    start(server);
    const { written } = await writeMore(map, 40, before);
    await answered();
    const kept = stored(file, map.id, writer.currentSessionID);
    expect(kept).toBeLessThan(written);
    expect(acked(writer, map.id)).toBeLessThanOrEqual(kept);
    expect(server.lines.join("\n")).toContain(`(${reason})`);

    if (recovery === "free") {
      end(server);
    } else {
      disconnect(writer);
      server.stop();
      server.db.close();
      // a new connection has no limit on the file's size
      server = startServer(file);
      connect(writer, server);
    }
    await until(() => acked(writer, map.id) === written, "the writer's writes to be acknowledged");
    expect(stored(file, map.id, writer.currentSessionID)).toBe(written);
    if (recovery === "free") expect(server.lines.at(-1)).toMatch(/storage works again/);

    server.stop();
    server.db.close();
    server = startServer(file);
    expect(await readOnNewDevice(server, map.id)).toEqual(keys(written));
    server.stop();
  });

  it("a server that lost acknowledged writes gets them again from the writer when it reconnects", async () => {
    const { file, writer, map, written } = await writtenThenStopped("lost", 12);
    expect(acked(writer, map.id)).toBe(written);

    // the file is lost; the writer still counts its writes as kept there
    for (const suffix of ["", "-wal", "-shm"]) fs.rmSync(file + suffix, { force: true });
    const server = startServer(file);
    connect(writer, server);
    await until(() => stored(file, map.id, writer.currentSessionID) === written, "the writes to be sent again");
    expect(await readOnNewDevice(server, map.id)).toEqual(keys(written));
  });

  it("a value whose rows cannot be read is answered as missing and stored again from a writer's copy", async () => {
    const { file, writer, map, written } = await writtenThenStopped("unreadable", 8);

    const damaged = (openDatabase(file).prepare("SELECT s.rowID AS ses FROM sessions s JOIN coValues c ON s.coValue = c.rowID WHERE c.id = ?").get(map.id) as { ses: number }).ses;
    // reading the transactions of that session fails as it does on a damaged page
    class Damaged extends BetterSqliteDriver {
      override query<T>(sql: string, params: unknown[]): T[] {
        if (sql.includes("FROM transactions") && params[0] === damaged) {
          throw Object.assign(new Error("database disk image is malformed"), { code: "SQLITE_CORRUPT" });
        }
        return super.query<T>(sql, params);
      }
    }
    const server = startServer(file, (db) => new Damaged(db));
    expect(await readOnNewDevice(server, map.id)).toEqual([]);

    connect(writer, server);
    await until(() => stored(file, map.id, writer.currentSessionID) === written, "the value to be stored again");
    expect(await readOnNewDevice(server, map.id)).toEqual(keys(written));
  });
});
