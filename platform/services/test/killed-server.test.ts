// The sync server's process killed (SIGKILL) while two members write: what it acknowledged is in its
// file, and the rest arrives once it runs again.
import path from "node:path";
import type { LocalNode, RawCoMap } from "cojson";
import { afterAll, describe, expect, it } from "vitest";
import type { CloudMaterial } from "../src/init.ts";
import { tempCloud } from "./helpers.ts";
import { connect, newClient, readOnNewDevice, startSyncProcess, type SyncProcess } from "./sync-process.ts";
import { acked, keys, stored, until } from "./sync-writers.ts";

const cloud: CloudMaterial = await tempCloud();
const running: SyncProcess[] = [];
afterAll(async () => {
  for (const server of running) await server.kill("SIGKILL");
});

async function start(dbFile: string) {
  const server = await startSyncProcess(cloud, dbFile);
  running.push(server);
  return server;
}

/** Writes to `map` one key per turn of the event loop until `stop()`; `count()` is how many so far. */
function keepWriting(map: RawCoMap) {
  let count = 0;
  let going = true;
  const done = (async () => {
    while (going) {
      map.set(`k${count}`, `value ${count} `.repeat(20));
      count++;
      await new Promise((resolve) => setImmediate(resolve));
    }
  })();
  return { count: () => count, stop: () => ((going = false), done) };
}

describe("a sync server killed while members write", () => {
  it.each([[10], [60], [200]])("keeps every write it acknowledged when killed after %i", async (threshold) => {
    const dbFile = path.join(cloud.files.dir, `killed-${threshold}.db`);
    let server = await start(dbFile);
    const writers: LocalNode[] = [await newClient(cloud, server.port, "A"), await newClient(cloud, server.port, "B")];
    const maps = writers.map((writer) => {
      const group = writer.createGroup();
      group.addMember("everyone", "reader");
      return group.createMap();
    });
    for (const writer of writers) await writer.syncManager.waitForAllCoValuesSync(10_000);
    const ackedNow = () => writers.map((writer, i) => acked(writer, maps[i]!.id));

    const loops = maps.map(keepWriting);
    await until(() => ackedNow().reduce((a, b) => a + b) >= threshold, `${threshold} acknowledged writes`);
    await server.kill("SIGKILL");
    await Promise.all(loops.map((loop) => loop.stop()));
    await until(() => writers.every((writer) => writer.syncManager.peers.upstream?.closed), "the connections to close");

    const before = ackedNow();
    for (const [i, writer] of writers.entries()) {
      expect(stored(dbFile, maps[i]!.id, writer.currentSessionID)).toBeGreaterThanOrEqual(before[i]!);
    }

    server = await start(dbFile);
    for (const writer of writers) await connect(writer, cloud, server.port);
    const written = loops.map((loop) => loop.count());
    await until(() => ackedNow().every((n, i) => n === written[i]), "every write to be acknowledged");
    expect(await readOnNewDevice(cloud, server.port, maps.map((map) => map.id))).toEqual(written.map(keys));
    for (const writer of writers) await writer.gracefulShutdown();
    await server.kill("SIGTERM");
  });
});
