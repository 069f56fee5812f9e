import { co, z, type Account, type Group } from "jazz-tools";
import { createJazzTestAccount } from "jazz-tools/testing";
import { newWorkspaceLists, QuendelAccount, QuendelWorkspace, QuendelWorkspaceMember } from "./index";

/** An empty current-version workspace owned by `owner`, for tests. */
export function newTestWorkspace(owner: Group, { name = "W", clerkId = "user_alice" } = {}) {
  return QuendelWorkspace.create(
    {
      version: 5,
      deleted: false,
      name,
      clerkId,
      members: co.record(z.string(), QuendelWorkspaceMember).create({}, owner),
      invitatedEmails: co.list(z.string()).create([], owner),
      ...newWorkspaceLists(owner),
      notesCopied: true,
    },
    owner,
  );
}

type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };

/** A record as a node holds it, below the schema: a map, a list or a text. */
type RawRecord = {
  set(key: string, value: JsonValue): void;
  get(key: string): unknown;
  append(value: JsonValue): void;
  asArray(): unknown[];
  core: { makeTransaction(changes: JsonValue[], privacy: "private", meta: undefined, madeAt: number): boolean; latestTxMadeAt: number };
  subscribe(listener: (record: RawRecord) => void): () => void;
};
type Change = (record: RawRecord) => void;

/**
 * Another member of `group`, a writer on a node of its own, who writes into the records as stored, past
 * the schema, as any member can. Each write resolves once `reader` holds it (its node subscribes to the
 * record and is told of the change).
 */
export async function peerWriter(group: Group, reader: Account) {
  const account = await createJazzTestAccount({ AccountSchema: QuendelAccount });
  group.addMember(account as never, "writer");
  await reader.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
  const change = async (id: string, write: Change, arrived: (record: RawRecord) => boolean) => {
    const mine = await account.$jazz.localNode.load(id as never);
    if (mine === "unavailable") throw new Error(`The peer cannot load ${id}`);
    write(mine as unknown as RawRecord);
    await account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    const theirs = await reader.$jazz.localNode.load(id as never);
    if (theirs === "unavailable") throw new Error(`The reader cannot load ${id}`);
    await new Promise<void>((resolve) => {
      let unsubscribe: (() => void) | undefined;
      let done = false;
      unsubscribe = (theirs as unknown as RawRecord).subscribe((record) => {
        if (done || !arrived(record)) return;
        done = true;
        resolve();
        unsubscribe?.();
      });
      if (done) unsubscribe();
    });
  };
  const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
  return {
    account,
    /** Sets `key` of the map `id` to `value`, unchecked. */
    set: (id: string, key: string, value: JsonValue | undefined) =>
      change(
        id,
        (record) => record.set(key, value as JsonValue),
        (record) => same(record.get(key), value),
      ),
    /** Appends `value` to the list `id`, unchecked. */
    append: (id: string, value: JsonValue) =>
      change(
        id,
        (record) => record.append(value),
        (record) => same(record.asArray().at(-1), value),
      ),
    /** An empty change to `id` stamped `madeAt` instead of the time now (a writer's clock, or its own choice). */
    stamp: (id: string, madeAt: number) =>
      change(
        id,
        (record) => record.core.makeTransaction([], "private", undefined, madeAt),
        (record) => record.core.latestTxMadeAt === madeAt,
      ),
  };
}
