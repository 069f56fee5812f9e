// What one node holds of a workspace, read below the schema: every record reachable from the workspace
// with its transactions per session, and the workspace's objects with their relations.
import { type LocalNode, RawGroup, type RawCoValue } from "cojson";

export type Known = Record<string, number>;
export type Replica = Map<string, { known: Known; json: unknown }>;

const REF = /co_z[1-9A-HJ-NP-Za-km-z]+/g;

/** Every record reachable from `rootId` (groups and accounts left out); with `load`, fetched where missing. */
export async function readReplica(node: LocalNode, rootId: string, { load }: { load: boolean }): Promise<Replica> {
  const replica: Replica = new Map();
  const seen = new Set<string>([rootId]);
  let wave = [rootId];
  while (wave.length > 0) {
    const next: string[] = [];
    await Promise.all(
      wave.map(async (id) => {
        const content = await contentOf(node, id, load);
        if (!content || content instanceof RawGroup) return;
        const json = content.toJSON();
        replica.set(id, { known: { ...content.core.knownState().sessions }, json });
        for (const ref of JSON.stringify(json ?? null).match(REF) ?? []) {
          if (!seen.has(ref)) {
            seen.add(ref);
            next.push(ref);
          }
        }
      }),
    );
    wave = next;
  }
  return replica;
}

async function contentOf(node: LocalNode, id: string, load: boolean): Promise<RawCoValue | undefined> {
  if (load) {
    const loaded = await node.load(id as never);
    return loaded === "unavailable" ? undefined : (loaded as RawCoValue);
  }
  const core = node.getCoValue(id as never);
  return core.isAvailable() ? core.getCurrentContent() : undefined;
}

/** Transactions `acked` lists that `held` lacks, as "record/session: n of m". */
export function missingTransactions(acked: Known, held: Known | undefined): string[] {
  return Object.entries(acked).flatMap(([session, count]) =>
    (held?.[session] ?? 0) < count ? [`${session}: ${held?.[session] ?? 0} of ${count}`] : [],
  );
}

type Json = Record<string, unknown>;
type Kind = "note" | "tag" | "collection" | "todo item";

function kindOf(json: unknown): Kind | undefined {
  if (!json || typeof json !== "object" || Array.isArray(json)) return undefined;
  const record = json as Json;
  if (typeof record.creatorClerkUserId === "string" && "tags" in record) return "note";
  if (typeof record.tagId !== "string") return undefined;
  if (record.tagId.startsWith("tag:")) return "tag";
  if (record.tagId.startsWith("collection:")) return "collection";
  if (record.tagId.startsWith("quest:")) return "todo item";
  return undefined;
}

// Every relation, from each side: the field on one side and the field on the other that names it back.
const RELATIONS: { from: Kind; field: string; to: Kind; back: string }[] = [
  { from: "note", field: "tags", to: "tag", back: "entries" },
  { from: "tag", field: "entries", to: "note", back: "tags" },
  { from: "note", field: "collections", to: "collection", back: "entries" },
  { from: "collection", field: "entries", to: "note", back: "collections" },
  { from: "note", field: "quests", to: "todo item", back: "entries" },
  { from: "todo item", field: "entries", to: "note", back: "quests" },
  { from: "todo item", field: "childQuests", to: "todo item", back: "parentQuests" },
  { from: "todo item", field: "parentQuests", to: "todo item", back: "childQuests" },
  { from: "collection", field: "childCollections", to: "collection", back: "parentCollection" },
  { from: "collection", field: "parentCollection", to: "collection", back: "childCollections" },
];
const WORKSPACE_LISTS = ["notes", "tags", "collections", "quests"];

/** The ids a record's field names: the items of the list it refers to, or the one record it refers to. */
function linked(replica: Replica, record: Json, field: string): string[] {
  const ref = record[field];
  if (typeof ref !== "string") return [];
  const target = replica.get(ref)?.json;
  if (kindOf(target)) return [ref];
  if (Array.isArray(target)) return target.filter((id): id is string => typeof id === "string");
  if (target && typeof target === "object") return Object.values(target).filter((id): id is string => typeof id === "string");
  return [];
}

/**
 * The broken relations of a replica: links seen from one side only, live records linking deleted ones,
 * and the workspace's own lists naming deleted records.
 */
export function brokenRelations(replica: Replica, workspaceId: string) {
  const objects = new Map<string, { kind: Kind; record: Json }>();
  for (const [id, { json }] of replica) {
    const kind = kindOf(json);
    if (kind) objects.set(id, { kind, record: json as Json });
  }
  const live = (id: string) => objects.has(id) && objects.get(id)!.record.deleted !== true;
  const deleted = (id: string) => objects.has(id) && objects.get(id)!.record.deleted === true;
  const oneSided: string[] = [];
  const linkingDeleted: string[] = [];
  for (const [id, { kind, record }] of objects) {
    if (!live(id)) continue;
    for (const relation of RELATIONS.filter((r) => r.from === kind)) {
      for (const other of linked(replica, record, relation.field)) {
        if (deleted(other)) linkingDeleted.push(`${kind} ${id} .${relation.field} names the deleted ${relation.to} ${other}`);
        else if (live(other) && !linked(replica, objects.get(other)!.record, relation.back).includes(id))
          oneSided.push(`${kind} ${id} .${relation.field} names ${relation.to} ${other}, whose .${relation.back} does not name it`);
      }
    }
  }
  const listingDeleted: string[] = [];
  const workspace = replica.get(workspaceId)?.json as Json | undefined;
  for (const list of WORKSPACE_LISTS) {
    for (const other of workspace ? linked(replica, workspace, list) : []) {
      if (deleted(other)) listingDeleted.push(`the workspace's ${list} names the deleted ${objects.get(other)!.kind} ${other}`);
    }
  }
  return { oneSided, linkingDeleted, listingDeleted };
}
