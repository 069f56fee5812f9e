import Database from "better-sqlite3";
import { getSqliteStorage, type LocalNode, type RawCoID } from "cojson";
import { co, Group, z } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BetterSqliteDriver } from "../../platform/services/src/sqlite-driver";
import {
  LEFT_VALUE_SWEEP_MS,
  LEFT_VALUE_WATCH_MS,
  releaseUnusedValues,
  releaseWhenLeft,
  UNUSED_VALUE_AGE_MS,
  UNUSED_VALUE_SWEEP_MS,
} from "./sync-memory";

const Item = co.map({ text: z.string() });

// Looks without counting as a look (getCoValue would).
const inMemory = (node: LocalNode, id: string) => [...node.allCoValues()].some((v) => v.id === id && v.isAvailable());

// A replica with a store (it lets go only of what its store can give back) and the sync service.
async function replica() {
  await setupJazzTestSync();
  const account = await createJazzTestAccount({ isCurrentActiveAccount: true });
  const node = account.$jazz.localNode;
  node.setStorage(getSqliteStorage(new BetterSqliteDriver(new Database(":memory:"))));
  return { account, node };
}

const fakeClock = () => vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "performance"] });

// Starts the sweep on fake timers; it takes a look at time 0 for none, so the clock moves past it.
function startSweep(node: LocalNode) {
  fakeClock();
  releaseUnusedValues(node);
  vi.advanceTimersByTime(1);
}

describe("the replica's sweep of unused values", () => {
  afterEach(() => vi.useRealTimers());

  it("lets go of a value nobody looks at once it is sent, keeps one a view holds, and reads the other back", async () => {
    const { account, node } = await replica();
    const shown = Item.create({ text: "on screen" }, { owner: account });
    const unused = Item.create({ text: "looked at once" }, { owner: account });
    const unsent = Item.create({ text: "not sent yet" }, { owner: account });
    await Promise.all([shown, unused, unsent].map((item) => item.$jazz.waitForSync()));

    startSweep(node);
    for (const item of [shown, unused, unsent]) node.getCoValue(item.$jazz.id as RawCoID);
    const stop = shown.$jazz.subscribe(() => {});
    // the sync service has not taken this one yet: it must stay whatever its age
    vi.spyOn(node.syncManager, "isSyncedToServerPeers").mockImplementation((id) => id !== unsent.$jazz.id);

    vi.advanceTimersByTime(UNUSED_VALUE_AGE_MS - UNUSED_VALUE_SWEEP_MS);
    expect(inMemory(node, unused.$jazz.id)).toBe(true);
    vi.advanceTimersByTime(2 * UNUSED_VALUE_SWEEP_MS);
    expect([inMemory(node, shown.$jazz.id), inMemory(node, unused.$jazz.id), inMemory(node, unsent.$jazz.id)]).toEqual([
      true,
      false,
      true,
    ]);
    vi.useRealTimers();

    const back = await Item.load(unused.$jazz.id, { loadAs: account });
    expect(back.$isLoaded && back.text).toBe("looked at once");
    stop();
  });

  it("keeps a write made through a value held across the sweep: another device and the replica read it", async () => {
    const { account, node } = await replica();
    const other = await createJazzTestAccount();
    const group = Group.create({ owner: account });
    group.addMember("everyone", "reader");
    const held = Item.create({ text: "before" }, { owner: group });
    const id = held.$jazz.id;
    await held.$jazz.waitForSync();

    startSweep(node);
    node.getCoValue(id as RawCoID);
    vi.advanceTimersByTime(UNUSED_VALUE_AGE_MS + UNUSED_VALUE_SWEEP_MS);
    expect(inMemory(node, id)).toBe(false);
    vi.useRealTimers();

    held.$jazz.set("text", "after");
    await held.$jazz.waitForSync();
    const texts = await Promise.all([other, account].map(async (loadAs) => {
      const item = await Item.load(id, { loadAs });
      return item.$isLoaded ? item.text : item.$jazz.loadingState;
    }));
    expect(texts).toEqual(["after", "after"]);
  });
});

describe("letting go of values views have left", () => {
  afterEach(() => vi.useRealTimers());

  it("lets go at the next look once nothing shows it, not while a view does or before it is sent", async () => {
    const { account, node } = await replica();
    const [left, shown, unsent] = ["left behind", "still shown", "not sent yet"].map((text) => Item.create({ text }, { owner: account }));
    await Promise.all([left, shown, unsent].map((item) => item!.$jazz.waitForSync()));
    const stop = shown!.$jazz.subscribe(() => {});
    vi.spyOn(node.syncManager, "isSyncedToServerPeers").mockImplementation((id) => id !== unsent!.$jazz.id);
    const inMemoryNow = () => [left, shown, unsent].map((item) => inMemory(node, item!.$jazz.id));

    fakeClock();
    for (const item of [left, shown, unsent]) releaseWhenLeft(node, item!.$jazz.id);
    expect(inMemoryNow()).toEqual([true, true, true]);
    vi.advanceTimersByTime(LEFT_VALUE_SWEEP_MS);
    expect(inMemoryNow()).toEqual([false, true, true]);
    stop();
    vi.advanceTimersByTime(LEFT_VALUE_SWEEP_MS);
    expect(inMemoryNow()).toEqual([false, false, true]);
    vi.useRealTimers();

    const back = await Item.load(left!.$jazz.id, { loadAs: account });
    expect(back.$isLoaded && back.text).toBe("left behind");
  });

  it("stops looking at a value that stays shown for longer than it watches", async () => {
    const { account, node } = await replica();
    const item = Item.create({ text: "open for long" }, { owner: account });
    await item.$jazz.waitForSync();
    const stop = item.$jazz.subscribe(() => {});

    fakeClock();
    releaseWhenLeft(node, item.$jazz.id);
    vi.advanceTimersByTime(LEFT_VALUE_WATCH_MS + LEFT_VALUE_SWEEP_MS);
    stop();
    vi.advanceTimersByTime(4 * LEFT_VALUE_SWEEP_MS);
    expect(inMemory(node, item.$jazz.id)).toBe(true);
  });
});
