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
  parseQwObjectId,
  questToQwObject,
  tagToQwObject,
  toQwObjectId,
  type AiToolSpec,
  type QwObject,
  type QwObjectKind,
} from "@quendelworth/shared-model";
import { htmlToMd, titleForMd } from "@quendelworth/utils";
import { tool, type ToolSet } from "ai";
import type { z } from "zod";
import { ServiceError } from "../../http/errors.ts";
import type { AiSettings } from "../../settings.ts";
import type { WebContentOptions } from "../web-content.ts";
import { fetchPage, highlightsOf, pageAuthor, pagePublishedDate, pageText, pageTitle, queryWords } from "./page-text.ts";
import { type AgentScope, type ObjectKind, type ScopedCollection, type ScopedMember, type ScopedNote, type ScopedQuest, type ScopedTag } from "./scope.ts";

// The assistant's tools. They reach records only through the run's scope: a URL naming another
// workspace, or a record of another group, is treated as not found.

export type ToolContext = {
  scope: AgentScope;
  settings: AiSettings;
  webContent: WebContentOptions;
  /** What this turn has created so far, by call: a call made again (by a later run of the turn) creates nothing twice. */
  created: Map<string, QwObject>;
  /** For the search endpoint, which is the operator's and not user input. */
  fetch?: typeof fetch;
};

/** Longest content a tool hands back per object; the model is told contents may be cut. */
export const CONTENT_LIMIT = 4_000;
const PAGE_TEXT_LIMIT = 20_000;

export const CANCELLED_TEXT = "AI generation cancelled";

const cut = (text: string, limit = CONTENT_LIMIT) => (text.length > limit ? `${text.slice(0, limit)}…` : text);

/** A tool error the model (and the person reading the tool call) sees as it is. */
export class ToolError extends Error {}

/** Ends a tool as soon as the turn stops. */
const stopped = (signal: AbortSignal | undefined) => {
  if (signal?.aborted) throw new ToolError(CANCELLED_TEXT);
};

const defineTool = <I extends z.ZodTypeAny, O extends z.ZodTypeAny>(
  spec: AiToolSpec<I, O>,
  execute: (input: z.output<I>, signal: AbortSignal | undefined) => Promise<z.input<O>>,
) =>
  tool({
    description: spec.description,
    inputSchema: spec.inputSchema,
    // what is stored must satisfy the contract the chat renders from
    execute: async (input: z.output<I>, options: { abortSignal?: AbortSignal }) => {
      stopped(options?.abortSignal);
      const output = await execute(input, options?.abortSignal);
      stopped(options?.abortSignal);
      return spec.outputSchema.parse(output) as z.output<O>;
    },
  } as never);

// ---- records as the tools hand them back ----

const url = (ctx: ToolContext, kind: QwObjectKind, objectId: string) => toQwObjectId({ workspaceId: ctx.scope.ids.workspaceId, kind, objectId });

/** The record id behind a canonical URL of this workspace and kind, or null. */
const idInWorkspace = (ctx: ToolContext, address: string, kind: QwObjectKind) => {
  const parts = parseQwObjectId(address.trim());
  if (!parts || parts.kind !== kind || parts.workspaceId !== ctx.scope.ids.workspaceId) return null;
  return parts.objectId;
};

const plain = (html: string) => {
  try {
    return htmlToMd(html);
  } catch {
    return "";
  }
};

const baseOf = (ctx: ToolContext, kind: QwObjectKind, record: { name: string; $jazz: { id: string; createdAt: number } }): NonNullable<QwObject["relations"]>[string][number] => ({
  id: url(ctx, kind, record.$jazz.id),
  title: record.name,
  meta: { createdAt: new Date(record.$jazz.createdAt).toISOString() },
});

type Expand = ("content" | "relations")[];

async function noteObject(ctx: ToolContext, note: ScopedNote, expand: Expand, members?: ScopedMember[]): Promise<QwObject | null> {
  const html = note.text.toString();
  const markdown = plain(html);
  if (note.deleted || markdown.trim() === "") return null;
  const creator = (members ?? (await ctx.scope.members())).find((m) => m.accountId === note.$jazz.createdBy);
  const object: QwObject = {
    id: url(ctx, "notes", note.$jazz.id),
    title: titleForMd(markdown),
    meta: {
      createdAt: new Date(note.$jazz.createdAt).toISOString(),
      createdBy: creator ? url(ctx, "users", creator.userId) : "<unknown>",
    },
    ...(expand.includes("content") ? { content: cut(html) } : {}),
  };
  if (expand.includes("relations")) {
    const { scope } = ctx;
    const [tags, collections, quests] = await Promise.all([
      scope.related(note.tags, scope.tag),
      scope.related(note.collections, scope.collection),
      scope.related(note.quests, scope.quest),
    ]);
    object.relations = {
      tags: tags.map((t) => baseOf(ctx, "tags", t)),
      collections: collections.map((c) => baseOf(ctx, "collections", c)),
      todoItems: quests.map((q) => baseOf(ctx, "todoitems", q)),
    };
  }
  return object;
}

const memberObject = (ctx: ToolContext, { userId, record }: ScopedMember, expand: Expand): QwObject => ({
  id: url(ctx, "users", userId),
  title: record.name,
  meta: { createdAt: new Date(record.$jazz.createdAt).toISOString() },
  ...(expand.includes("content") ? { content: cut(record.profile.toString()) } : {}),
});

const workspaceId = (ctx: ToolContext) => ctx.scope.ids.workspaceId;
const withCut = (object: QwObject | null) => (object?.content !== undefined ? { ...object, content: cut(object.content) } : object);
const questObject = (ctx: ToolContext, quest: ScopedQuest, expand: Expand) => withCut(questToQwObject({ workspaceId: workspaceId(ctx), quest: quest as never, expand }));
const tagObject = (ctx: ToolContext, tag: ScopedTag, expand: Expand) => withCut(tagToQwObject({ workspaceId: workspaceId(ctx), tag: tag as never, expand }));
const collectionObject = (ctx: ToolContext, collection: ScopedCollection, expand: Expand) =>
  withCut(collectionToQwObject({ workspaceId: workspaceId(ctx), collection: collection as never, expand }));

/** A record found in the scope, as the tool shows it; null when the scope has none. */
const shownAs = <T, R>(found: T | null | undefined, show: (record: T) => R): R | null => (found ? show(found) : null);

async function readObject(ctx: ToolContext, address: string, expand: Expand): Promise<QwObject | null> {
  const parts = parseQwObjectId(address.trim());
  if (!parts || parts.workspaceId !== workspaceId(ctx)) return null;
  const { scope } = ctx;
  switch (parts.kind) {
    case "users":
      return shownAs((await scope.members()).find((m) => m.userId === parts.objectId), (m) => memberObject(ctx, m, expand));
    case "notes":
      return shownAs(await scope.note(parts.objectId), (note) => noteObject(ctx, note, expand));
    case "todoitems":
      return shownAs(await scope.quest(parts.objectId), (quest) => questObject(ctx, quest, expand));
    case "tags":
      return shownAs(await scope.tag(parts.objectId), (tag) => tagObject(ctx, tag, expand));
    case "collections":
      return shownAs(await scope.collection(parts.objectId), (c) => collectionObject(ctx, c, expand));
  }
}

const editedAt = (note: ScopedNote) => (note.text as unknown as { $jazz?: { lastUpdatedAt?: number } }).$jazz?.lastUpdatedAt ?? note.$jazz.lastUpdatedAt;

/** Clerk ids named by a `by` filter: the caller for "me", the users' canonical URLs for a list. */
const byUsers = (ctx: ToolContext, by: "me" | "all" | string[]) =>
  by === "all" ? null : by === "me" ? [ctx.scope.ids.clerkUserId] : by.flatMap((address) => idInWorkspace(ctx, address, "users") ?? []);

// ---- workspace tools ----

async function snapshot(ctx: ToolContext, { include }: z.output<typeof aiToolWorkspaceSnapshot.inputSchema>) {
  const { scope } = ctx;
  const workspace = await scope.workspace();
  const members = await scope.members();
  const result: Record<string, QwObject[]> = {};
  if (include.users) result.users = members.map((member) => memberObject(ctx, member, []));
  if (include.tags) result.tags = (await scope.tags(workspace)).flatMap((tag) => tagObject(ctx, tag, []) ?? []);
  if (include.collections) result.collections = (await scope.collections(workspace)).flatMap((c) => collectionObject(ctx, c, []) ?? []);
  {
    const { limit, by } = include.recentNotes;
    const authors = byUsers(ctx, by);
    const notes = (await scope.notes(workspace))
      .filter((note) => !authors || authors.includes(note.creatorClerkUserId))
      .sort((a, b) => editedAt(b) - editedAt(a));
    const objects: QwObject[] = [];
    for (const note of notes) {
      if (objects.length >= limit) break;
      const object = await noteObject(ctx, note, ["content", "relations"], members);
      if (object) objects.push({ ...object, content: cut(object.content ?? "", 600) });
    }
    result.recentNotes = objects;
  }
  {
    const { limit, status, by } = include.recentTodoItems;
    const people = byUsers(ctx, by);
    result.recentTodoItems = (await scope.quests(workspace))
      .filter((quest) => status === "all" || (status === "completed") === quest.completed)
      .filter((quest) => !people || [...(quest.participantClerkUserIds as Iterable<string>)].some((id) => people.includes(id)))
      .sort((a, b) => b.$jazz.lastUpdatedAt - a.$jazz.lastUpdatedAt)
      .slice(0, limit)
      .flatMap((quest) => questObject(ctx, quest, []) ?? []);
  }
  return result;
}

type Candidate = { url: string; title: string; text: string; kind: QwObjectKind };

async function candidates(ctx: ToolContext): Promise<Candidate[]> {
  const { scope } = ctx;
  const workspace = await scope.workspace();
  const [notes, quests, tags, collections, members] = await Promise.all([
    scope.notes(workspace),
    scope.quests(workspace),
    scope.tags(workspace),
    scope.collections(workspace),
    scope.members(),
  ]);
  return [
    ...notes.map((note) => {
      const text = plain(note.text.toString());
      return { url: url(ctx, "notes", note.$jazz.id), title: text.trim() ? titleForMd(text) : "", text, kind: "notes" as const };
    }),
    ...quests.map((q) => ({ url: url(ctx, "todoitems", q.$jazz.id), title: q.name, text: plain(q.content.toString()), kind: "todoitems" as const })),
    ...tags.map((t) => ({ url: url(ctx, "tags", t.$jazz.id), title: t.name, text: plain(t.content.toString()), kind: "tags" as const })),
    ...collections.map((c) => ({ url: url(ctx, "collections", c.$jazz.id), title: c.name, text: plain(c.content.toString()), kind: "collections" as const })),
    ...members.map((m) => ({ url: url(ctx, "users", m.userId), title: m.record.name, text: "", kind: "users" as const })),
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

async function search(ctx: ToolContext, { query }: { query: string }, signal?: AbortSignal) {
  const found = rankCandidates(await candidates(ctx), query);
  const results: QwObject[] = [];
  for (const c of found) {
    stopped(signal);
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

async function readBulk(ctx: ToolContext, { urlIds, fields }: z.output<typeof aiToolWorkspaceReadBulk.inputSchema>, signal?: AbortSignal) {
  const results: QwObject[] = [];
  for (const address of [...new Set(urlIds)]) {
    stopped(signal);
    const object = await readObject(ctx, address, fields);
    if (object) results.push(object);
  }
  return { results };
}

type CreateItem = z.output<typeof aiToolWorkspaceCreateObjects.inputSchema>["objects"][number];

async function createOne(ctx: ToolContext, item: CreateItem): Promise<QwObject | null> {
  const { scope } = ctx;
  switch (item.kind) {
    case "note": {
      const note = await scope.note(await scope.createNote(item.text));
      return note ? noteObject(ctx, note, ["content", "relations"]) : null;
    }
    case "todoitem": {
      const parentId = item.parentId ? idInWorkspace(ctx, item.parentId, "todoitems") : undefined;
      if (item.parentId && !parentId) throw new ToolError(`The parent todo item ${item.parentId} is not in this workspace.`);
      const quest = await scope.quest(await scope.createTodo(item.text, parentId ?? undefined));
      return quest ? questObject(ctx, quest, ["content"]) : null;
    }
    case "tag": {
      const { id } = await scope.createTag(item.name);
      const tag = await scope.tag(id);
      if (!tag) return null;
      // an existing tag of that name keeps its own description
      if (plain(tag.content.toString()).trim() === "") tag.content.$jazz.applyDiff(item.description);
      return tagObject(ctx, tag, ["content"]);
    }
    case "collection": {
      const collection = await scope.collection(await scope.createCollection(item.name));
      if (!collection) return null;
      collection.content.$jazz.applyDiff(item.description);
      return collectionObject(ctx, collection, ["content"]);
    }
  }
}

async function createObjects(ctx: ToolContext, { objects }: z.output<typeof aiToolWorkspaceCreateObjects.inputSchema>, signal?: AbortSignal) {
  const results: QwObject[] = [];
  const seen = new Map<string, number>();
  for (const item of objects) {
    // the same item asked for again in this turn (a later run of it) is the one made before
    const json = JSON.stringify(item);
    const nth = (seen.get(json) ?? 0) + 1;
    seen.set(json, nth);
    const key = `${json}#${nth}`;
    const earlier = ctx.created.get(key);
    if (earlier) {
      results.push(earlier);
      continue;
    }
    stopped(signal);
    try {
      const object = await createOne(ctx, item);
      if (object) {
        ctx.created.set(key, object);
        results.push(object);
      }
    } catch {
      // partial success: a failed item is left out, never made up
    }
  }
  return { results };
}

const RELATION_KIND = { note_to_todoitem: "todoitems", note_to_tag: "tags", note_to_collection: "collections" } as const;

async function updateRelations(ctx: ToolContext, { operations, returnUpdated }: z.output<typeof aiToolWorkspaceUpdateRelations.inputSchema>, signal?: AbortSignal) {
  const seen = new Set<string>();
  const results = [];
  const touched = new Set<string>();
  for (const op of operations) {
    const key = JSON.stringify([op.action, op.relation, op.fromId.trim(), op.toId.trim()]);
    if (seen.has(key)) continue;
    seen.add(key);
    stopped(signal);
    const fail = (message: string) => ({ ...op, status: "error" as const, message });
    const kind = RELATION_KIND[op.relation];
    const entryId = idInWorkspace(ctx, op.fromId, "notes");
    const otherId = idInWorkspace(ctx, op.toId, kind);
    const outcome = entryId && otherId ? await ctx.scope.relate(kind as Exclude<ObjectKind, "notes">, entryId, otherId, op.action === "link") : entryId ? "other" : "note";
    if (outcome === "note") {
      results.push(fail("fromId is not a note of this workspace"));
      continue;
    }
    if (outcome === "other") {
      results.push(fail(`toId is not a ${KIND_WORDS[kind][0]} of this workspace`));
      continue;
    }
    touched.add(entryId!);
    results.push({ ...op, status: op.action === "link" ? ("linked" as const) : ("unlinked" as const) });
  }
  if (!returnUpdated) return { results };
  const updated: QwObject[] = [];
  for (const id of touched) {
    const note = await ctx.scope.note(id);
    const object = note ? await noteObject(ctx, note, ["relations"]) : null;
    if (object) updated.push(object);
  }
  return { results, updated };
}

// ---- memory of the member's other chats ----

async function memorySearch(ctx: ToolContext, { query }: { query: string }) {
  const words = queryWords(query);
  const snippets: { text: string; score: number; order: number }[] = [];
  let order = 0;
  for (const { messages } of await ctx.scope.otherChats()) {
    for (const message of messages) {
      if (message.role === "system") continue;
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

async function fetchContent(ctx: ToolContext, { urls, highlightQuery }: z.output<typeof aiToolFetchWebContent.inputSchema>, signal?: AbortSignal) {
  const results = [];
  const failures: string[] = [];
  for (const url of urls) {
    stopped(signal);
    try {
      const page = await fetchPage(url, ctx.webContent, signal);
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
      stopped(signal);
      failures.push(`${url}: ${error instanceof ServiceError ? error.message : "the page could not be read."}`);
    }
  }
  if (results.length === 0) throw new ToolError(`No page could be read. ${failures.join(" ")}`);
  return results;
}

export const WEB_SEARCH_NOT_CONFIGURED = "web search is not configured";

type SearchAnswer = { results?: { url?: unknown; title?: unknown; content?: unknown; publishedDate?: unknown; author?: unknown }[]; answers?: unknown[] };

async function webSearch(ctx: ToolContext, { query, kind }: z.output<typeof aiToolWebSearch.inputSchema>, signal?: AbortSignal) {
  if (!ctx.settings.webSearchUrl) {
    throw new ToolError(`${WEB_SEARCH_NOT_CONFIGURED}: the backend needs QW_WEB_SEARCH_URL, a search endpoint that answers JSON.`);
  }
  const address = new URL(ctx.settings.webSearchUrl);
  address.searchParams.set("q", kind === "similar sites" ? `related:${query}` : query);
  address.searchParams.set("format", "json");
  if (kind === "news") address.searchParams.set("categories", "news");
  const response = await (ctx.fetch ?? fetch)(address, { headers: { accept: "application/json" }, signal: signal ? AbortSignal.any([signal, AbortSignal.timeout(15_000)]) : AbortSignal.timeout(15_000) }).catch(() => {
    stopped(signal);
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
  if (config.useWebSearch) {
    tools[aiToolWebSearch.key] = defineTool(aiToolWebSearch, (input, signal) => webSearch(ctx, input, signal));
    tools[aiToolFetchWebContent.key] = defineTool(aiToolFetchWebContent, (input, signal) => fetchContent(ctx, input, signal));
  }
  if (config.useMemory) {
    tools[aiToolMemorySearch.key] = defineTool(aiToolMemorySearch, (input) => memorySearch(ctx, input));
  }
  if (config.useNoteSearch) {
    tools[aiToolWorkspaceSnapshot.key] = defineTool(aiToolWorkspaceSnapshot, (input) => snapshot(ctx, input));
    tools[aiToolWorkspaceReadBulk.key] = defineTool(aiToolWorkspaceReadBulk, (input, signal) => readBulk(ctx, input, signal));
    tools[aiToolWorkspaceSearchAgent.key] = defineTool(aiToolWorkspaceSearchAgent, (input, signal) => search(ctx, input, signal));
    tools[aiToolWorkspaceCreateObjects.key] = defineTool(aiToolWorkspaceCreateObjects, (input, signal) => createObjects(ctx, input, signal));
    tools[aiToolWorkspaceUpdateRelations.key] = defineTool(aiToolWorkspaceUpdateRelations, (input, signal) => updateRelations(ctx, input, signal));
  }
  return tools;
}
