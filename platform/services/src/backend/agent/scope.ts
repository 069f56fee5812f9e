import { Chat, ChatList, ChatMessage, Collection, Entry, QuendelWorkspace, QuendelWorkspaceMember, Quest, Tag } from "@quendelworth/jazz-schema";
import { actionsWorkspaceResolve, chatMessageUIResolve, idsIn, inWorkspace, ownerGroupOf, refIn, workspaceActions, type ActionsWorkspace } from "@quendelworth/shared-model";
import { placeTag, tagKeysFor } from "@quendelworth/shared-model";
import { co, type Account, type Group } from "jazz-tools";
import { MembersRecord } from "../procedures/workspaces.ts";

// The one way the assistant reaches records. The backend's account belongs to every workspace and
// could read and write them all, and members can put any record id into any list or field they may
// write. So every record is looked at first through its owner group, which no member can change:
// records of the chat's workspace are owned by the workspace's group, the member's chats, messages and
// parts by the member's own group (which only the backend and that member write). A record owned by
// any other group is treated as not there: it is not loaded as a record (its migrations, which write,
// never run), not read, not reused and not written.

/** What a run is bound to, all of it taken from data no member can write. */
export type ScopeIds = {
  workspaceId: string;
  /** The workspace's owner group. */
  workspaceGroup: string;
  /** The member's own group: owner of the member record, the chat list, its chats and their messages. */
  memberGroup: string;
  clerkUserId: string;
  /** The backend's members record of the workspace and the members of its own table. */
  membersId: string;
  members: { userId: string; accountId: string }[];
  chatsId: string;
  chatId: string;
};

type RawValue = { get?(key: string): unknown; asArray?(): unknown[] };

export { idsIn, ownerGroupOf, refIn };

const isRecordId = (id: unknown): id is string => typeof id === "string" && /^co_z[A-Za-z0-9]+$/.test(id);

/**
 * Whether a group is written only by the backend and one account: the backend administers it and every
 * other member (inherited ones included) only reads.
 */
export function privateTo(group: Group, worker: Account, accountId: string): boolean {
  if (group.myRole() !== "admin") return false;
  const everyone = group.getRoleOf("everyone");
  if (everyone && everyone !== "reader") return false;
  return group.members.every((m) => m.id === worker.$jazz.id || m.id === accountId || (m.role as string) === "reader" || (m.role as string) === "revoked");
}

type Schema = { load(id: string, options: { loadAs: Account; resolve?: unknown }): Promise<unknown> };
type Loaded = { $isLoaded: true; $jazz: { id: string } } & Record<string, unknown>;

export type ScopedNote = co.loaded<typeof Entry, { text: true; tags: true; collections: true; quests: true }>;
export type ScopedQuest = co.loaded<typeof Quest, { content: true; participantClerkUserIds: true; entries: true; parentQuests: true; childQuests: true }>;
export type ScopedTag = co.loaded<typeof Tag, { content: true; entries: true }>;
export type ScopedCollection = co.loaded<typeof Collection, { content: true; entries: true }>;
export type ScopedMember = { userId: string; accountId: string; record: co.loaded<typeof QuendelWorkspaceMember, { profile: true }> };

const noteResolve = { text: true, tags: true, collections: true, quests: true } as const;
const questResolve = { content: true, participantClerkUserIds: true, entries: true, parentQuests: true, childQuests: true } as const;
const tagResolve = { content: true, entries: true } as const;
const collectionResolve = { content: true, entries: true } as const;

export type ObjectKind = "notes" | "todoitems" | "tags" | "collections";

/** A stored todo item, tag or collection: its typed identifier names the kind. */
const kindOf = (prefix: string) => (get: (key: string) => unknown) => String(get("tagId") ?? "").startsWith(prefix);
const RELATION_FIELD = { todoitems: "quests", tags: "tags", collections: "collections" } as const;

/** Thrown when a write would reach outside the scope; the message can be shown as it is. */
export class OutOfScope extends Error {}

export class AgentScope {
  constructor(
    readonly worker: Account,
    readonly ids: ScopeIds,
  ) {}

  private get node() {
    return this.worker.$jazz.localNode as unknown as { load(id: string): Promise<unknown>; getLoaded(id: string): unknown };
  }

  /** A value as the sync library holds it (no record class, so no migration); null when it cannot be had. */
  private async rawOf(id: string): Promise<RawValue | null> {
    if (!isRecordId(id)) return null;
    const raw = this.node.getLoaded(id) ?? (await this.node.load(id).catch(() => "unavailable"));
    return raw === "unavailable" || !raw ? null : (raw as RawValue);
  }

  /** The owner group of a record, looked up without loading it as a record; null when it cannot be had. */
  async ownerOf(id: string): Promise<string | null> {
    const raw = await this.rawOf(id);
    return raw ? ownerGroupOf({ $jazz: { raw } }) : null;
  }

  /**
   * Loads a record owned by `group` with the nested values of `resolve`, each of them owned by `group`
   * too; else null. `shape` looks at the stored fields first: a record of another kind is not loaded as this one.
   */
  async load<T>(
    schema: unknown,
    id: string,
    group: string,
    resolve: Record<string, unknown> | true = true,
    shape?: (get: (key: string) => unknown) => boolean,
  ): Promise<T | null> {
    const raw = await this.rawOf(id);
    if (!raw || ownerGroupOf({ $jazz: { raw } }) !== group) return null;
    if (shape && !shape((key) => raw.get?.(key))) return null;
    const record = (await (schema as Schema).load(id, { loadAs: this.worker, ...(resolve === true ? {} : { resolve }) }).catch(() => null)) as Loaded | null;
    if (!record?.$isLoaded || ownerGroupOf(record) !== group) return null;
    if (resolve !== true) {
      for (const key of Object.keys(resolve)) {
        const nested = record[key];
        if (nested !== undefined && ownerGroupOf(nested) !== group) return null;
      }
    }
    return record as unknown as T;
  }

  // ---- the workspace ----

  /** The workspace with its lists, each checked; a list that is not the workspace's own reads as empty. */
  async workspace() {
    const { workspaceId, workspaceGroup } = this.ids;
    const workspace = await QuendelWorkspace.load(workspaceId, { loadAs: this.worker, resolve: actionsWorkspaceResolve }).catch(() => null);
    if (!workspace?.$isLoaded || !inWorkspace(workspaceGroup, workspace)) throw new OutOfScope("The workspace could not be loaded.");
    return workspace as unknown as ActionsWorkspace;
  }

  private listIds(workspace: ActionsWorkspace, key: "notes" | "quests" | "collections") {
    const list = workspace[key];
    return inWorkspace(this.ids.workspaceGroup, list) ? idsIn(list) : [];
  }

  private async all<T extends { deleted: boolean }>(ids: string[], one: (id: string) => Promise<T | null>): Promise<T[]> {
    const loaded: (T | null)[] = await Promise.all([...new Set(ids)].map(one));
    return loaded.filter((item): item is T => item !== null && !item.deleted);
  }

  note = (id: string) => this.load<ScopedNote>(Entry, id, this.ids.workspaceGroup, noteResolve, (get) => get("tagId") === undefined && typeof get("text") === "string");
  quest = (id: string) => this.load<ScopedQuest>(Quest, id, this.ids.workspaceGroup, questResolve, kindOf("quest:"));
  tag = (id: string) => this.load<ScopedTag>(Tag, id, this.ids.workspaceGroup, tagResolve, kindOf("tag:"));
  collection = (id: string) => this.load<ScopedCollection>(Collection, id, this.ids.workspaceGroup, collectionResolve, kindOf("collection:"));

  /** One record of the workspace by kind and id, or null. */
  object(kind: ObjectKind, id: string) {
    return kind === "notes" ? this.note(id) : kind === "todoitems" ? this.quest(id) : kind === "tags" ? this.tag(id) : this.collection(id);
  }

  async notes(workspace?: ActionsWorkspace) {
    return this.all(this.listIds(workspace ?? (await this.workspace()), "notes"), this.note);
  }
  async quests(workspace?: ActionsWorkspace) {
    return this.all(this.listIds(workspace ?? (await this.workspace()), "quests"), this.quest);
  }
  async collections(workspace?: ActionsWorkspace) {
    return this.all(this.listIds(workspace ?? (await this.workspace()), "collections"), this.collection);
  }
  async tags(workspace?: ActionsWorkspace) {
    const record = (workspace ?? (await this.workspace())).tags;
    if (!inWorkspace(this.ids.workspaceGroup, record)) return [];
    const raw = (record as unknown as { $jazz: { raw: { keys(): string[]; get(key: string): unknown } } }).$jazz.raw;
    const ids = raw.keys().flatMap((key) => (isRecordId(raw.get(key)) ? [raw.get(key) as string] : []));
    return this.all(ids, this.tag);
  }

  /** Live related records of a note, a todo item or a collection, through a list the record holds. */
  async related<T extends { deleted: boolean }>(list: unknown, one: (id: string) => Promise<T | null>) {
    return inWorkspace(this.ids.workspaceGroup, list) ? this.all(idsIn(list), one) : [];
  }

  private membersRead: Promise<ScopedMember[]> | undefined;

  /** The members of the backend's table, with their records from the backend's members record; read once per run. */
  members(): Promise<ScopedMember[]> {
    return (this.membersRead ??= this.readMembers());
  }

  private async readMembers(): Promise<ScopedMember[]> {
    const record = await MembersRecord.load(this.ids.membersId, { loadAs: this.worker }).catch(() => null);
    if (!record?.$isLoaded) return [];
    const found: ScopedMember[] = [];
    for (const { userId, accountId } of this.ids.members) {
      const id = refIn(record, userId);
      if (!id) continue;
      const group = await this.ownerOf(id);
      if (!group) continue;
      const member = await this.load<ScopedMember["record"]>(QuendelWorkspaceMember, id, group, { profile: true });
      if (member && !member.deleted) found.push({ userId, accountId, record: member });
    }
    return found;
  }

  // ---- writes into the workspace ----

  /** Workspace actions over the workspace, once the lists they write are checked to be its own. */
  private actionsFor(workspace: ActionsWorkspace, lists: (keyof typeof actionsWorkspaceResolve)[]) {
    for (const key of lists) {
      if (!inWorkspace(this.ids.workspaceGroup, workspace[key])) throw new OutOfScope("The workspace's lists cannot be written.");
    }
    return workspaceActions({ clerkUserId: this.ids.clerkUserId, workspace, loadAs: this.worker });
  }

  async createNote(text: string) {
    const workspace = await this.workspace();
    return this.actionsFor(workspace, ["activityFeed", "notes"]).newNote({ text }).$jazz.id;
  }

  async createTodo(text: string, parentId?: string) {
    const parent = parentId ? await this.quest(parentId) : null;
    if (parentId && (!parent || parent.deleted || !inWorkspace(this.ids.workspaceGroup, parent.childQuests))) {
      throw new OutOfScope("The parent todo item is not in this workspace.");
    }
    const workspace = await this.workspace();
    const id = await this.actionsFor(workspace, ["quests"]).newTodo({ text });
    if (parent) {
      const child = await this.quest(id);
      // the parent's list is looked at again right before the write, in the same step
      if (child && inWorkspace(this.ids.workspaceGroup, parent.childQuests)) {
        if (!idsIn(parent.childQuests).includes(id)) parent.childQuests.$jazz.push(child as never);
        if (!idsIn(child.parentQuests).includes(parent.$jazz.id)) child.parentQuests.$jazz.push(parent as never);
      }
    }
    return id;
  }

  async createCollection(name: string) {
    const workspace = await this.workspace();
    return this.actionsFor(workspace, ["collections"]).createNewCollection({ name });
  }

  /** The workspace's live tag of this name, else a new one; a key held by a record not of the workspace is taken back. */
  async createTag(name: string): Promise<{ id: string; created: boolean }> {
    const workspace = await this.workspace();
    const actions = this.actionsFor(workspace, ["tags"]);
    const raw = (workspace.tags as unknown as { $jazz: { raw: { get(key: string): unknown } } }).$jazz.raw;
    for (;;) {
      const held = tagKeysFor(name).map((key) => ({ key, id: raw.get(key) }));
      const tags = await Promise.all(held.map(({ id }) => (isRecordId(id) ? this.tag(id) : null)));
      if (held.some(({ key, id }) => raw.get(key) !== id)) continue;
      const place = placeTag(name, (key) => {
        const at = held.findIndex((h) => h.key === key);
        const tag = tags[at];
        return tag ? { id: tag.$jazz.id, name: tag.name, deleted: tag.deleted } : undefined;
      });
      if ("reuse" in place) return { id: place.reuse, created: false };
      held.forEach(({ key, id }, at) => {
        if (id !== undefined && !tags[at]) workspace.tags.$jazz.delete(key as never);
      });
      return { id: actions.createNewTag({ name }), created: true };
    }
  }

  /** Links or unlinks a note and a todo item, tag or collection, both sides; false when either is not the workspace's. */
  async relate(kind: Exclude<ObjectKind, "notes">, noteId: string, otherId: string, link: boolean) {
    const group = this.ids.workspaceGroup;
    const [note, other] = await Promise.all([this.note(noteId), this.object(kind, otherId) as Promise<{ deleted: boolean; entries: unknown; $jazz: { id: string } } | null>]);
    if (!note || note.deleted) return "note";
    if (!other || other.deleted) return "other";
    const noteSide = note[RELATION_FIELD[kind]] as unknown as { $jazz: { push(v: unknown): void; remove(...i: number[]): void } };
    const otherSide = other.entries as { $jazz: { push(v: unknown): void; remove(...i: number[]): void } };
    if (!inWorkspace(group, noteSide) || !inWorkspace(group, otherSide)) return "other";
    const change = (list: typeof noteSide, id: string, value: unknown) => {
      const indices = idsIn(list).flatMap((item, i) => (item === id ? [i] : []));
      if (link && indices.length === 0) list.$jazz.push(value);
      if (!link && indices.length > 0) list.$jazz.remove(...indices);
    };
    change(noteSide, other.$jazz.id, other);
    change(otherSide, note.$jazz.id, note);
    return "ok";
  }

  // ---- the member's chats ----

  chatRecord = (id: string) =>
    this.load<co.loaded<typeof Chat, { config: true; messages: true }>>(Chat, id, this.ids.memberGroup, { config: true, messages: true }, (get) => typeof get("state") === "string" && typeof get("messages") === "string");

  /** A message of the member's group with its parts and their texts, all of the member's group; else null. */
  async message(id: string) {
    const group = this.ids.memberGroup;
    // the whole tree is checked as the sync library holds it, before the message is loaded as a record
    const owned = async (valueId: unknown) => typeof valueId === "string" && ownerGroupOf({ $jazz: { raw: await this.rawOf(valueId) } }) === group;
    const message = await this.rawOf(id);
    if (!message || ownerGroupOf({ $jazz: { raw: message } }) !== group) return null;
    const partsId = message.get?.("parts");
    const parts = typeof partsId === "string" ? await this.rawOf(partsId) : null;
    if (!parts || ownerGroupOf({ $jazz: { raw: parts } }) !== group) return null;
    const checks = await Promise.all(
      idsIn({ $jazz: { raw: parts } }).map(async (partId) => {
        const part = await this.rawOf(partId);
        if (!part || ownerGroupOf({ $jazz: { raw: part } }) !== group) return false;
        const nested = ["text", "inputV2", "outputV2"].map((key) => part.get?.(key)).filter((v) => v !== undefined && v !== null);
        return (await Promise.all(nested.map(owned))).every(Boolean);
      }),
    );
    if (!checks.every(Boolean)) return null;
    const full = await ChatMessage.load(id, { loadAs: this.worker, resolve: chatMessageUIResolve }).catch(() => null);
    if (!full?.$isLoaded || ownerGroupOf(full.parts) !== group) return null;
    // and as loaded: a reference changed meanwhile does not get through
    for (const part of full.parts as unknown as Iterable<Record<string, unknown> | null>) {
      if (!part) continue;
      if (ownerGroupOf(part) !== group) return null;
      for (const key of ["text", "inputV2", "outputV2"]) {
        const ref = refIn(part, key);
        if (ref && ownerGroupOf({ $jazz: { raw: this.node.getLoaded(ref) } }) !== group) return null;
      }
    }
    return full;
  }

  /** The member's other chats, each with its messages (the draft left out), as far as they are the member's. */
  async otherChats() {
    const { chatsId, chatId, memberGroup } = this.ids;
    const list = await this.load<co.loaded<typeof ChatList>>(ChatList, chatsId, memberGroup);
    if (!list) return [];
    const chats = [];
    for (const id of idsIn(list)) {
      if (id === chatId) continue;
      const chat = await this.chatRecord(id);
      if (!chat || chat.deleted) continue;
      const messageIds = idsIn(chat.messages).slice(0, -1);
      const messages = (await Promise.all(messageIds.map((m) => this.message(m)))).filter((m) => m !== null);
      chats.push({ chat, messages });
    }
    return chats;
  }
}
