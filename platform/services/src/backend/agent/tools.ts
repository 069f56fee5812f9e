import { ChatList, Collection, Entry, QuendelWorkspace, Quest, Tag } from "@quendelworth/jazz-schema";
import {
  aiToolFetchWebContent,
  aiToolMemorySearch,
  aiToolWebSearch,
  aiToolWorkspaceCreateObjects,
  aiToolWorkspaceReadBulk,
  aiToolWorkspaceSearchAgent,
  aiToolWorkspaceSnapshot,
  aiToolWorkspaceUpdateRelations,
  collectionToQwObject,
  loadQwObject,
  memberToQwObject,
  noteQwObjectResolve,
  noteToQwObject,
  parseQwObjectId,
  questToQwObject,
  tagToQwObject,
  toQwObjectId,
  workspaceActions,
  type ActionsWorkspace,
  type AiToolSpec,
  type QwObject,
  type QwObjectKind,
} from "@quendelworth/shared-model";
import { htmlToMd, titleForMd } from "@quendelworth/utils";
import { tool, type ToolSet } from "ai";
import type { Account, co } from "jazz-tools";
import type { z } from "zod";
import type { AiSettings } from "../../settings.ts";
import { fetchWebPage, WebContentError, type WebContentOptions } from "../web-content.ts";
import { highlightsOf, pageAuthor, pagePublishedDate, pageText, pageTitle, queryWords } from "./page-text.ts";

// The assistant's tools. Every workspace tool acts only on records of the chat's workspace:
// a URL naming another workspace, or a record owned by another workspace's group, is treated
// as not found, although the backend's account could read it.

export const workspaceResolve = {
  activityFeed: true,
  notes: { $each: { text: true, $onError: "catch" } },
  tags: { $each: { content: true, $onError: "catch" } },
  collections: { $each: { content: true, $onError: "catch" } },
  quests: { $each: { content: true, participantClerkUserIds: true, $onError: "catch" } },
  attachments: true,
  members: { $each: { profile: true, $onError: "catch" } },
} as const;
export type ToolWorkspace = co.loaded<typeof QuendelWorkspace, typeof workspaceResolve>;

export type ToolContext = {
  worker: Account;
  /** The workspace as last read; `reload` reads it before each workspace tool runs. */
  workspace: ToolWorkspace;
  reload: () => Promise<ToolWorkspace>;
  clerkUserId: string;
  /** The member's chat list and the running chat, for the memory of other chats. */
  memberChatsId: string;
  chatId: string;
  settings: AiSettings;
  webContent: WebContentOptions;
  /** For the search endpoint, which is the operator's and not user input. */
  fetch?: typeof fetch;
};

/** Longest content a tool hands back per object; the model is told contents may be cut. */
export const CONTENT_LIMIT = 4_000;
const PAGE_TEXT_LIMIT = 20_000;

const cut = (text: string, limit = CONTENT_LIMIT) => (text.length > limit ? `${text.slice(0, limit)}…` : text);

/** A tool error the model (and the person reading the tool call) sees as it is. */
export class ToolError extends Error {}

const defineTool = <I extends z.ZodTypeAny, O extends z.ZodTypeAny>(
  spec: AiToolSpec<I, O>,
  execute: (input: z.output<I>) => Promise<z.input<O>>,
) =>
  tool({
    description: spec.description,
    inputSchema: spec.inputSchema,
    // what is stored must satisfy the contract the chat renders from
    execute: async (input: z.output<I>) => spec.outputSchema.parse(await execute(input)) as z.output<O>,
  } as never);

// ---- records of this workspace only ----

type Owned = { $isLoaded: boolean; $jazz: { owner: { $jazz: { id: string } } } };
const ownedBy = (workspace: ToolWorkspace, record: Owned | null | undefined) =>
  !!record?.$isLoaded && record.$jazz.owner.$jazz.id === workspace.$jazz.owner.$jazz.id;

/** The record id behind a canonical URL of this workspace and kind, or null. */
const idInWorkspace = (ctx: ToolContext, url: string, kind: QwObjectKind) => {
  const parts = parseQwObjectId(url.trim());
  if (!parts || parts.kind !== kind || parts.workspaceId !== ctx.workspace.$jazz.id) return null;
  return parts.objectId;
};

const loaders = {
  notes: (id: string, as: Account) => Entry.load(id, { loadAs: as }),
  todoitems: (id: string, as: Account) => Quest.load(id, { loadAs: as }),
  tags: (id: string, as: Account) => Tag.load(id, { loadAs: as }),
  collections: (id: string, as: Account) => Collection.load(id, { loadAs: as }),
} as const;

/** Whether a record id of this kind belongs to the chat's workspace. */
async function belongs(ctx: ToolContext, kind: Exclude<QwObjectKind, "users">, id: string) {
  if (!id.startsWith("co_z")) return false;
  try {
    return ownedBy(ctx.workspace, (await loaders[kind](id, ctx.worker)) as Owned);
  } catch {
    return false;
  }
}

async function readObject(ctx: ToolContext, url: string, expand: ("content" | "relations")[]): Promise<QwObject | null> {
  const parts = parseQwObjectId(url.trim());
  if (!parts || parts.workspaceId !== ctx.workspace.$jazz.id) return null;
  if (parts.kind !== "users" && !(await belongs(ctx, parts.kind, parts.objectId))) return null;
  const object = await loadQwObject({ loadAs: ctx.worker, workspace: ctx.workspace })({ url: url.trim(), expand });
  return object?.content !== undefined ? { ...object, content: cut(object.content) } : object;
}

const live = <T extends { $isLoaded: boolean; deleted?: boolean } | null | undefined>(items: Iterable<T>) =>
  [...items].filter((item): item is NonNullable<T> & { $isLoaded: true } => !!item?.$isLoaded && !item.deleted);

const noteObject = async (ctx: ToolContext, noteId: string, expand: ("content" | "relations")[]) => {
  const note = await Entry.load(noteId, { loadAs: ctx.worker, resolve: noteQwObjectResolve });
  if (!note.$isLoaded) return null;
  const object = noteToQwObject({ workspace: ctx.workspace, note, expand });
  return object?.content !== undefined ? { ...object, content: cut(object.content) } : object;
};

const editedAt = (note: { text: unknown; $jazz: { lastUpdatedAt: number } }) =>
  (note.text as { $jazz?: { lastUpdatedAt?: number } } | null)?.$jazz?.lastUpdatedAt ?? note.$jazz.lastUpdatedAt;

/** Clerk ids named by a `by` filter: the caller for "me", the users' canonical URLs for a list. */
const byUsers = (ctx: ToolContext, by: "me" | "all" | string[]) =>
  by === "all" ? null : by === "me" ? [ctx.clerkUserId] : by.flatMap((url) => idInWorkspace(ctx, url, "users") ?? []);

// ---- workspace tools ----

async function snapshot(ctx: ToolContext, { include }: z.output<typeof aiToolWorkspaceSnapshot.inputSchema>) {
  const { workspace } = ctx;
  const workspaceId = workspace.$jazz.id;
  const result: Record<string, QwObject[]> = {};
  if (include.users) {
    result.users = live(Object.values(workspace.members)).flatMap((member) => memberToQwObject({ workspaceId, member }) ?? []);
  }
  if (include.tags) result.tags = live(Object.values(workspace.tags)).flatMap((tag) => tagToQwObject({ workspaceId, tag }) ?? []);
  if (include.collections) {
    result.collections = live(workspace.collections).flatMap((collection) => collectionToQwObject({ workspaceId, collection }) ?? []);
  }
  {
    const { limit, by } = include.recentNotes;
    const authors = byUsers(ctx, by);
    const notes = live(workspace.notes)
      .filter((note) => !authors || authors.includes(note.creatorClerkUserId))
      .sort((a, b) => editedAt(b) - editedAt(a));
    const objects: QwObject[] = [];
    for (const note of notes) {
      if (objects.length >= limit) break;
      const object = await noteObject(ctx, note.$jazz.id, ["content", "relations"]);
      if (object) objects.push({ ...object, content: cut(object.content ?? "", 600) });
    }
    result.recentNotes = objects;
  }
  {
    const { limit, status, by } = include.recentTodoItems;
    const people = byUsers(ctx, by);
    result.recentTodoItems = live(workspace.quests)
      .filter((quest) => status === "all" || (status === "completed") === quest.completed)
      .filter((quest) => !people || [...(quest.participantClerkUserIds as Iterable<string>)].some((id) => people.includes(id)))
      .sort((a, b) => b.$jazz.lastUpdatedAt - a.$jazz.lastUpdatedAt)
      .slice(0, limit)
      .flatMap((quest) => questToQwObject({ workspaceId, quest: quest as never }) ?? []);
  }
  return result;
}

type Candidate = { url: string; title: string; text: string; kind: QwObjectKind };

function candidates(ctx: ToolContext): Candidate[] {
  const { workspace } = ctx;
  const workspaceId = workspace.$jazz.id;
  const url = (kind: QwObjectKind, objectId: string) => toQwObjectId({ workspaceId, kind, objectId });
  const plain = (html: string) => {
    try {
      return htmlToMd(html);
    } catch {
      return "";
    }
  };
  return [
    ...live(workspace.notes).map((note) => {
      const text = plain(note.text.toString());
      return { url: url("notes", note.$jazz.id), title: text.trim() ? titleForMd(text) : "", text, kind: "notes" as const };
    }),
    ...live(workspace.quests).map((q) => ({ url: url("todoitems", q.$jazz.id), title: q.name, text: plain(q.content.toString()), kind: "todoitems" as const })),
    ...live(Object.values(workspace.tags)).map((t) => ({ url: url("tags", t.$jazz.id), title: t.name, text: plain(t.content.toString()), kind: "tags" as const })),
    ...live(workspace.collections).map((c) => ({
      url: url("collections", c.$jazz.id),
      title: c.name,
      text: plain(c.content.toString()),
      kind: "collections" as const,
    })),
    ...live(Object.values(workspace.members)).map((m) => ({ url: url("users", m.clerkId), title: m.name, text: "", kind: "users" as const })),
  ].filter((c) => c.title.trim() !== "" || c.text.trim() !== "");
}

const KIND_WORDS: Record<QwObjectKind, [string, string]> = {
  notes: ["note", "notes"],
  todoitems: ["todo item", "todo items"],
  tags: ["tag", "tags"],
  collections: ["collection", "collections"],
  users: ["member", "members"],
};

/** Objects ranked by how many query words their title (counted twice) and text hold. */
export function rankCandidates(all: Candidate[], query: string, max = 10) {
  const words = queryWords(query);
  const phrase = query.trim().toLowerCase();
  return all
    .map((c, index) => {
      const title = c.title.toLowerCase();
      const text = c.text.toLowerCase();
      let score = words.reduce((sum, w) => sum + (title.includes(w) ? 2 : 0) + (text.includes(w) ? 1 : 0), 0);
      if (phrase && (title === phrase || title.includes(phrase))) score += 3;
      return { c, index, score };
    })
    .filter((r) => r.score > 0)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .slice(0, max)
    .map((r) => r.c);
}

async function search(ctx: ToolContext, { query }: { query: string }) {
  const found = rankCandidates(candidates(ctx), query);
  const results: QwObject[] = [];
  for (const c of found) {
    const object = await readObject(ctx, c.url, c.kind === "notes" ? ["content", "relations"] : ["content"]);
    if (object) results.push({ ...object, ...(object.content !== undefined ? { content: cut(object.content, 600) } : {}) });
  }
  if (results.length === 0) return { summary: `Nothing in this workspace matches "${query}".`, results };
  const counts = (Object.keys(KIND_WORDS) as QwObjectKind[])
    .map((kind) => [kind, found.filter((c) => c.kind === kind).length] as const)
    .filter(([, n]) => n > 0)
    .map(([kind, n]) => `${n} ${KIND_WORDS[kind][n === 1 ? 0 : 1]}`);
  return { summary: `Found ${results.length} ${results.length === 1 ? "match" : "matches"} for "${query}": ${counts.join(", ")}.`, results };
}

async function readBulk(ctx: ToolContext, { urlIds, fields }: z.output<typeof aiToolWorkspaceReadBulk.inputSchema>) {
  const results: QwObject[] = [];
  for (const url of [...new Set(urlIds)]) {
    const object = await readObject(ctx, url, fields);
    if (object) results.push(object);
  }
  return { results };
}

async function createObjects(ctx: ToolContext, { objects }: z.output<typeof aiToolWorkspaceCreateObjects.inputSchema>) {
  const actions = workspaceActions({ clerkUserId: ctx.clerkUserId, workspace: ctx.workspace as unknown as ActionsWorkspace, loadAs: ctx.worker });
  const workspaceId = ctx.workspace.$jazz.id;
  const results: QwObject[] = [];
  for (const item of objects) {
    try {
      switch (item.kind) {
        case "note": {
          const note = actions.newNote({ text: item.text });
          const object = await noteObject(ctx, note.$jazz.id, ["content", "relations"]);
          if (object) results.push(object);
          break;
        }
        case "todoitem": {
          const parentQuestId = item.parentId ? idInWorkspace(ctx, item.parentId, "todoitems") : undefined;
          if (item.parentId && (!parentQuestId || !(await belongs(ctx, "todoitems", parentQuestId)))) {
            throw new ToolError(`The parent todo item ${item.parentId} is not in this workspace.`);
          }
          const questId = await actions.newTodo({ text: item.text, ...(parentQuestId ? { parentQuestId } : {}) });
          const quest = await Quest.load(questId, { loadAs: ctx.worker, resolve: { content: true, participantClerkUserIds: true } });
          const object = quest.$isLoaded ? questToQwObject({ workspaceId, quest, expand: ["content"] }) : null;
          if (object) results.push(object);
          break;
        }
        case "tag": {
          const tagId = actions.createNewTag({ name: item.name });
          const tag = await Tag.load(tagId, { loadAs: ctx.worker, resolve: { content: true } });
          if (!tag.$isLoaded) break;
          // an existing tag of that name keeps its own description
          if (htmlToMd(tag.content.toString()).trim() === "") tag.content.$jazz.applyDiff(item.description);
          const object = tagToQwObject({ workspaceId, tag, expand: ["content"] });
          if (object) results.push(object);
          break;
        }
        case "collection": {
          const collectionId = await actions.createNewCollection({ name: item.name });
          const collection = await Collection.load(collectionId, { loadAs: ctx.worker, resolve: { content: true } });
          if (!collection.$isLoaded) break;
          collection.content.$jazz.applyDiff(item.description);
          const object = collectionToQwObject({ workspaceId, collection, expand: ["content"] });
          if (object) results.push(object);
          break;
        }
      }
    } catch {
      // partial success: a failed item is left out, never made up
    }
  }
  return { results };
}

const RELATION_KIND = { note_to_todoitem: "todoitems", note_to_tag: "tags", note_to_collection: "collections" } as const;

async function updateRelations(ctx: ToolContext, { operations, returnUpdated }: z.output<typeof aiToolWorkspaceUpdateRelations.inputSchema>) {
  const actions = workspaceActions({ clerkUserId: ctx.clerkUserId, workspace: ctx.workspace as unknown as ActionsWorkspace, loadAs: ctx.worker });
  const seen = new Set<string>();
  const results = [];
  const touched = new Set<string>();
  for (const op of operations) {
    const key = JSON.stringify([op.action, op.relation, op.fromId.trim(), op.toId.trim()]);
    if (seen.has(key)) continue;
    seen.add(key);
    const fail = (message: string) => ({ ...op, status: "error" as const, message });
    const kind = RELATION_KIND[op.relation];
    const entryId = idInWorkspace(ctx, op.fromId, "notes");
    const otherId = idInWorkspace(ctx, op.toId, kind);
    if (!entryId || !(await belongs(ctx, "notes", entryId))) {
      results.push(fail("fromId is not a note of this workspace"));
      continue;
    }
    if (!otherId || !(await belongs(ctx, kind, otherId))) {
      results.push(fail(`toId is not a ${KIND_WORDS[kind][0]} of this workspace`));
      continue;
    }
    const link = op.action === "link";
    try {
      if (kind === "tags") await (link ? actions.addTagToEntry : actions.removeTagFromEntry)({ tagId: otherId, entryId });
      if (kind === "collections") await (link ? actions.addCollectionToEntry : actions.removeCollectionFromEntry)({ collectionId: otherId, entryId });
      if (kind === "todoitems") await (link ? actions.addQuestToEntry : actions.removeQuestFromEntry)({ questId: otherId, entryId });
      touched.add(entryId);
      results.push({ ...op, status: link ? ("linked" as const) : ("unlinked" as const) });
    } catch (error) {
      results.push(fail(error instanceof Error ? error.message : "the link could not be changed"));
    }
  }
  if (!returnUpdated) return { results };
  const updated: QwObject[] = [];
  for (const id of touched) {
    const object = await noteObject(ctx, id, ["relations"]);
    if (object) updated.push(object);
  }
  return { results, updated };
}

// ---- memory of the member's other chats ----

async function memorySearch(ctx: ToolContext, { query }: { query: string }) {
  const chats = await ChatList.load(ctx.memberChatsId, {
    loadAs: ctx.worker,
    resolve: { $each: { messages: { $each: { parts: { $each: { text: true, $onError: "catch" } }, $onError: "catch" } }, $onError: "catch" } },
  });
  if (!chats.$isLoaded) return [];
  const words = queryWords(query);
  const snippets: { text: string; score: number; order: number }[] = [];
  let order = 0;
  for (const chat of chats) {
    if (!chat?.$isLoaded || chat.deleted || chat.$jazz.id === ctx.chatId) continue;
    const messages = [...chat.messages].filter((m) => m?.$isLoaded);
    // the last message is the draft, never sent
    for (const message of messages.slice(0, -1)) {
      if (!message?.$isLoaded || message.role === "system") continue;
      type Part = { $isLoaded: boolean; type?: string; text?: { $isLoaded: boolean; toString(): string } } | null;
      for (const part of message.parts as unknown as Iterable<Part>) {
        if (!part?.$isLoaded || part.type !== "text" || !part.text?.$isLoaded) continue;
        const text = part.text.toString().trim();
        const lower = text.toLowerCase();
        const score = words.filter((w) => lower.includes(w)).length;
        if (text && score > 0) snippets.push({ text: `${message.role === "user" ? "The user said" : "You answered"}: ${cut(text, 500)}`, score, order: order++ });
      }
    }
  }
  const distinct = new Set<string>();
  return snippets
    .sort((a, b) => b.score - a.score || a.order - b.order)
    .filter((s) => (distinct.has(s.text) ? false : (distinct.add(s.text), true)))
    .slice(0, 5)
    .map((s) => ({ memory: s.text }));
}

// ---- web ----

async function fetchContent(ctx: ToolContext, { urls, highlightQuery }: z.output<typeof aiToolFetchWebContent.inputSchema>) {
  const results = [];
  const failures: string[] = [];
  for (const url of urls) {
    try {
      const page = await fetchWebPage(url, ctx.webContent);
      const text = pageText(page.html);
      results.push({
        url: page.url,
        title: pageTitle(page.html) ?? page.url,
        author: pageAuthor(page.html),
        publishedDate: pagePublishedDate(page.html),
        text: cut(text, PAGE_TEXT_LIMIT),
        highlights: highlightQuery ? highlightsOf(text, highlightQuery) : [],
      });
    } catch (error) {
      failures.push(`${url}: ${error instanceof WebContentError ? error.message : "the page could not be read."}`);
    }
  }
  if (results.length === 0) throw new ToolError(`No page could be read. ${failures.join(" ")}`);
  return results;
}

export const WEB_SEARCH_NOT_CONFIGURED = "web search is not configured";

type SearchAnswer = { results?: { url?: unknown; title?: unknown; content?: unknown; publishedDate?: unknown; author?: unknown }[]; answers?: unknown[] };

async function webSearch(ctx: ToolContext, { query, kind }: z.output<typeof aiToolWebSearch.inputSchema>) {
  if (!ctx.settings.webSearchUrl) {
    throw new ToolError(`${WEB_SEARCH_NOT_CONFIGURED}: the backend needs QW_WEB_SEARCH_URL, a search endpoint that answers JSON.`);
  }
  const address = new URL(ctx.settings.webSearchUrl);
  address.searchParams.set("q", kind === "similar sites" ? `related:${query}` : query);
  address.searchParams.set("format", "json");
  if (kind === "news") address.searchParams.set("categories", "news");
  const response = await (ctx.fetch ?? fetch)(address, { headers: { accept: "application/json" }, signal: AbortSignal.timeout(15_000) }).catch(() => {
    throw new ToolError("The search endpoint could not be reached.");
  });
  if (!response.ok) throw new ToolError(`The search endpoint answered with status ${response.status}.`);
  const body = (await response.json().catch(() => ({}))) as SearchAnswer;
  const str = (v: unknown) => (typeof v === "string" && v.trim() ? v : null);
  const results = (body.results ?? [])
    .filter((r) => typeof r.url === "string" && URL.canParse(r.url))
    .slice(0, 10)
    .map((r) => ({
      url: r.url as string,
      title: str(r.title) ?? (r.url as string),
      author: str(r.author),
      publishedDate: str(r.publishedDate),
      text: str(r.content),
      highlights: [],
    }));
  const answer = kind === "answer" ? body.answers?.map(str).find((a) => a !== null) : undefined;
  return { ...(answer ? { answer } : {}), results };
}

/** The tools a run offers: web tools only with web access on, workspace tools only with note tools on. */
export function agentTools(ctx: ToolContext, config: { useWebSearch: boolean; useNoteSearch: boolean; useMemory: boolean }): ToolSet {
  const tools: ToolSet = {};
  // an earlier call of the same turn may have created what this one reads
  const fresh =
    <I, O>(run: (input: I) => Promise<O>) =>
    async (input: I) => {
      ctx.workspace = await ctx.reload();
      return run(input);
    };
  if (config.useWebSearch) {
    tools[aiToolWebSearch.key] = defineTool(aiToolWebSearch, (input) => webSearch(ctx, input));
    tools[aiToolFetchWebContent.key] = defineTool(aiToolFetchWebContent, (input) => fetchContent(ctx, input));
  }
  if (config.useMemory) {
    tools[aiToolMemorySearch.key] = defineTool(aiToolMemorySearch, (input) => memorySearch(ctx, input));
  }
  if (config.useNoteSearch) {
    tools[aiToolWorkspaceSnapshot.key] = defineTool(aiToolWorkspaceSnapshot, fresh((input) => snapshot(ctx, input)));
    tools[aiToolWorkspaceReadBulk.key] = defineTool(aiToolWorkspaceReadBulk, fresh((input) => readBulk(ctx, input)));
    tools[aiToolWorkspaceSearchAgent.key] = defineTool(aiToolWorkspaceSearchAgent, fresh((input) => search(ctx, input)));
    tools[aiToolWorkspaceCreateObjects.key] = defineTool(aiToolWorkspaceCreateObjects, fresh((input) => createObjects(ctx, input)));
    tools[aiToolWorkspaceUpdateRelations.key] = defineTool(aiToolWorkspaceUpdateRelations, fresh((input) => updateRelations(ctx, input)));
  }
  return tools;
}

