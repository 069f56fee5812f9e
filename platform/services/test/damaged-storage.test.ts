// The sync server's file damaged while it was stopped: found at start and reported, what reads whole is
// served, what does not is answered as missing, and a member's device that holds it stores it again.
import fs from "node:fs";
import path from "node:path";
import type { RawCoMap } from "cojson";
import { afterAll, describe, expect, it } from "vitest";
import type { CloudMaterial } from "../src/init.ts";
import { openSyncStorage } from "../src/sync-storage.ts";
import { tempCloud } from "./helpers.ts";
import { connect, newClient, readOnNewDevice, startSyncProcess, type SyncProcess } from "./sync-process.ts";
import { keys, stored, until, writeMore } from "./sync-writers.ts";

const cloud: CloudMaterial = await tempCloud();
const running: SyncProcess[] = [];
afterAll(async () => {
  for (const server of running) await server.kill("SIGKILL");
});

const PAGE = 4096;
const damages = {
  "a 4 KiB block in the middle inverted": (file: string) => {
    const data = fs.readFileSync(file);
    const at = Math.floor(data.length / 2 / PAGE) * PAGE;
    for (let i = at; i < at + PAGE; i++) data[i] = ~data[i]! & 0xff;
    fs.writeFileSync(file, data);
  },
  "truncated to half": (file: string) => fs.truncateSync(file, Math.floor(fs.statSync(file).size / 2)),
};

describe("damaged sync storage", () => {
  it.each(Object.entries(damages))("%s: reported at start, the rest served, the missing values stored again", { timeout: 90_000 }, async (name, damage) => {
    const dbFile = path.join(cloud.files.dir, `damaged-${name.length}.db`);
    let server = await startSyncProcess(cloud, dbFile);
    running.push(server);
    const writer = await newClient(cloud, server.port);
    const maps: RawCoMap[] = [];
    for (let i = 0; i < 40; i++) {
      const group = writer.createGroup();
      group.addMember("everyone", "reader");
      maps.push(group.createMap());
      await writeMore(maps.at(-1)!, 10, 0);
    }
    await writer.syncManager.waitForAllCoValuesSync(20_000);
    await server.kill("SIGTERM");
    damage(dbFile);

    server = await startSyncProcess(cloud, dbFile);
    running.push(server);
    const report = server.log.find((line) => line.includes("is damaged"));
    expect(report).toContain(`the storage file ${dbFile} is damaged (`);
    expect(report).toMatch(new RegExp(`could not be read\\. The damaged file is kept as ${dbFile}\\.damaged-\\S+\\. Open the app`));
    expect(fs.existsSync(report!.match(/kept as (\S+)\. /)![1]!)).toBe(true);

    const ids = maps.map((map) => map.id);
    const seen = await readOnNewDevice(cloud, server.port, ids);
    // the server answers for every value, and lacks some
    expect(seen.filter((value) => value?.length === 10).length).toBeLessThan(maps.length);

    await connect(writer, cloud, server.port);
    await until(() => maps.every((map) => stored(dbFile, map.id, writer.currentSessionID) === 10), "the writer to send the values again");
    expect(server.log.join("\n")).not.toMatch(/could not store/);
    expect(await readOnNewDevice(cloud, server.port, ids)).toEqual(ids.map(() => keys(10)));
    await writer.gracefulShutdown();
    await server.kill("SIGTERM");
  });

  it("a damaged file that cannot be copied stops the start with what to do", () => {
    const dbFile = path.join(cloud.files.dir, "uncopyable.db");
    fs.writeFileSync(dbFile, Buffer.alloc(8192, 7));
    // where the copy would go, something that cannot be replaced
    fs.mkdirSync(`${dbFile}.salvage/in-the-way`, { recursive: true });
    expect(() => openSyncStorage(dbFile, () => {})).toThrow(
      new RegExp(`^The sync server's storage file ${dbFile} is damaged \\(.+\\), and copying .* failed .*Free space on its disk and start again, or move the file aside`),
    );
    expect(fs.readFileSync(dbFile)).toEqual(Buffer.alloc(8192, 7));
  });
});
