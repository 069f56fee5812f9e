// The sync server's data folder on a small file system that fills up while a member writes.
import path from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import type { CloudMaterial } from "../src/init.ts";
import { tempCloud } from "./helpers.ts";
import { connect, newClient, readOnNewDevice, smallDisk, smallDiskUnavailable, startSyncProcess, type SyncProcess } from "./sync-process.ts";
import { acked, answers, keys, until, writeMap, writeMore } from "./sync-writers.ts";

const unavailable = smallDiskUnavailable();
const cloud: CloudMaterial = await tempCloud();
const running: SyncProcess[] = [];
afterAll(async () => {
  for (const server of running) await server.kill("SIGKILL");
});

describe.skipIf(unavailable !== null)(`a full disk under the sync server${unavailable ? ` (skipped: ${unavailable})` : ""}`, () => {
  it.each([
    ["space is freed while the server runs", "free"],
    ["the server is killed while the disk is full and started once space is freed", "restart"],
  ] as const)("acknowledges only what it stored, and gets every write once %s", async (_label, recovery) => {
    const disk = await smallDisk(8 * 1024 * 1024);
    try {
      const dbFile = path.join(disk.dir, "sync.db");
      const start = async () => {
        const server = await startSyncProcess(cloud, dbFile, disk.enter);
        running.push(server);
        return server;
      };
      let server = await start();
      const writer = await newClient(cloud, server.port);
      const { map, written: before } = await writeMap(writer, 5);
      await writer.syncManager.waitForAllCoValuesSync(10_000);
      const answered = answers(writer, map.id);

      disk.fill();
      const { written } = await writeMore(map, 60, before);
      await answered();
      const kept = disk.stored(dbFile, map.id, writer.currentSessionID);
      expect(kept).toBeLessThan(written);
      expect(acked(writer, map.id)).toBeLessThanOrEqual(kept);
      await until(() => server.log.some((line) => /could not store writes in .*sync\.db \(database or disk is full\)/.test(line)));

      if (recovery === "restart") {
        await server.kill("SIGKILL");
        disk.free();
        server = await start();
        await connect(writer, cloud, server.port);
      } else {
        disk.free();
      }
      await until(() => acked(writer, map.id) === written, "every write to be acknowledged");
      expect(disk.stored(dbFile, map.id, writer.currentSessionID)).toBe(written);

      await server.kill("SIGTERM");
      server = await start();
      expect(await readOnNewDevice(cloud, server.port, [map.id])).toEqual([keys(written)]);
      await writer.gracefulShutdown();
      await server.kill("SIGTERM");
    } finally {
      await disk.remove();
    }
  });
});
