import { configure, type LogRecord, reset } from "@logtape/logtape";
import { ChatMessageToolUIPart, Entry } from "@quendelworth/jazz-schema";
import { NOTES_HOST } from "@quendelworth/shared-model";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { co, Group, type Account } from "jazz-tools";
import { JazzTestProvider } from "jazz-tools/react/testing";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { RenderToolPart } from "./render-tool-part";
import { createKindCountDescription, noteCountDescription, noteIdOrUrlToNoteId, parseToolInputOutputJson } from "./tool-data";

type State = "input-streaming" | "input-available" | "output-available" | "output-error";
const STATES: State[] = ["input-streaming", "input-available", "output-available", "output-error"];

let account: Account;
let group: Group;
const logs: LogRecord[] = [];

beforeAll(async () => {
  await setupJazzTestSync();
  account = await createJazzTestAccount({ isCurrentActiveAccount: true });
  group = Group.create({ owner: account });
  await configure({
    sinks: { memory: (record) => void logs.push(record) },
    loggers: [{ category: ["quendelworth"], sinks: ["memory"], lowestLevel: "debug" }],
    reset: true,
  });
});
afterAll(() => reset());
afterEach(() => {
  cleanup();
  logs.length = 0;
});

const url = (kind: string, id: string) => `https://${NOTES_HOST}/ws/W1/${kind}/${id}`;
const qw = (kind: string, id: string, title: string) => ({ id: url(kind, id), title, meta: {} });
const web = (u: string, title: string, highlight?: string) => ({
  url: u,
  title,
  author: null,
  publishedDate: null,
  text: null,
  highlights: highlight ? [highlight] : [],
});
const ranked = (u: string, title: string, highlight: string) => ({
  score: 0.5,
  url: u,
  title,
  publishedDate: null,
  author: null,
  highlights: [highlight],
  highlightScores: [1],
});

const toolPart = (typeName: string, state: State, input: unknown, output: unknown, extra: { inputText?: string } = {}) =>
  ChatMessageToolUIPart.create(
    {
      type: "tool",
      typeName,
      text: co.richText().create("", group),
      toolCallId: "call-1",
      state,
      input: null,
      output: null,
      inputV2: co.plainText().create(extra.inputText ?? (input === undefined ? "" : JSON.stringify(input)), group),
      outputV2: co.plainText().create(output === undefined ? "" : JSON.stringify(output), group),
      errorText: state === "output-error" ? "the tool broke" : "",
      providerExecuted: false,
    },
    group,
  );

const note = (html: string) =>
  Entry.create(
    { version: 5, deleted: false, text: html, tags: [], collections: [], quests: [], attachments: [], creatorClerkUserId: "" },
    group,
  ).$jazz.id;

/** Draws one tool part in a workspace route and opens its row; resolves with the row's text. */
async function drawOpen(part: ChatMessageToolUIPart, title: string) {
  const root = createRootRoute({ component: Outlet });
  const ws = createRoute({ getParentRoute: () => root, path: "/app/$workspaceId", component: () => <RenderToolPart toolPartId={part.$jazz.id} /> });
  const noteRoute = createRoute({ getParentRoute: () => ws, path: "$entryId" });
  const router = createRouter({
    routeTree: root.addChildren([ws.addChildren([noteRoute])]),
    history: createMemoryHistory({ initialEntries: ["/app/W1"] }),
  });
  const view = await act(async () =>
    render(
      <JazzTestProvider account={account}>
        <RouterProvider router={router} />
      </JazzTestProvider>,
    ),
  );
  const trigger = await screen.findByText(title, { exact: true, normalizer: (text) => text });
  // closed at first
  expect(view.container.textContent).toBe(title);
  fireEvent.click(trigger.closest("button")!);
  return view.container;
}

type Fixture = {
  key: string;
  input: unknown;
  output: unknown;
  titles: [string, string, string, string];
  streaming: string;
  available: string[];
  done: string[];
  /** Texts that must not show once the call is done. */
  notDone?: string[];
};

const fixtures: Fixture[] = [
  {
    key: "search",
    input: { searchQuery: "tides", category: "news" },
    output: [ranked("https://www.tides.test/a", "Tide tables", "high at noon")],
    titles: ["Searching web...", "Searching News", "News search complete", "Failed to do web search"],
    streaming: "Searching...",
    available: ['Searched News with query: "tides"'],
    done: ['Searched News with query: "tides"', "Looked at following sites", "tides.test"],
  },
  {
    key: "webanswer",
    input: { question: "How high is it?" },
    output: { answer: "About **8 m**.", citations: [{ url: "https://facts.test/h", title: "Heights", publishedDate: null, author: null }] },
    titles: ["Fact checking...", "Fact checking...", "Fact check complete", "Failed to fact check"],
    streaming: "Searching...",
    available: ['Fact checked from web with question: "How high is it?"'],
    done: ["Answer:", "About 8 m.", "Citations:", "facts.test"],
  },
  {
    key: "fetch_web_similar_pages",
    input: { url: "https://start.test/", highlightQuery: "pricing" },
    output: [ranked("https://other.test/", "Other", "cheap")],
    titles: ["Finding similar sites...", "Finding similar sites...", "Looked at similar sites", "Failed to find similar sites"],
    streaming: "Browsing...",
    available: ["Search similar sites than", "start.test", 'Used support query: "pricing"'],
    done: ["Search similar sites than", "Found similar sites:", "other.test"],
  },
  {
    key: "search_notes",
    input: { query: "plans" },
    output: [{ noteId: "N7", title: "Plan of the week", url: url("notes", "N7") }],
    titles: ["Searching notes...", "Searching notes...", "Searched notes", "Failed to search notes"],
    streaming: "Searching...",
    available: ['Search notes with query: "plans"'],
    done: ['Search notes with query: "plans"', "Notes matching search:", "Plan of the week"],
  },
  {
    key: "read_note",
    input: { idOrUrl: url("collections", "C1") },
    output: null,
    titles: ["Reading note...", "Reading note...", "Read note", "Failed to read note"],
    streaming: "Reading...",
    available: ["Used note read tool params:", "/collections/C1"],
    done: ["Used note read tool params:", "/collections/C1"],
  },
  {
    key: "create_note",
    input: { text: "<p>x</p>" },
    // a notes-host address that names no note
    output: { noteUrl: url("tags", "T1") },
    titles: ["Creating note...", "Creating note...", "Created note", "Failed to Create note"],
    streaming: "Creating...",
    available: ["Creating..."],
    done: ["Note created"],
  },
  {
    key: "web_search",
    input: { query: "sailing", kind: "github" },
    output: { results: [web("https://www.sail.test/r", "Sail", "wind")] },
    titles: ["Searching web...", "Searching GitHub", "GitHub search complete", "Failed to do web search"],
    streaming: "Searching...",
    available: ['Searched GitHub with query: "sailing"'],
    done: ['Searched GitHub with query: "sailing"', "Looked at following sites", "sail.test"],
  },
  {
    key: "fetch_web_content",
    input: { urls: ["https://page.test/one"] },
    output: [web("https://page.test/one", "Page one")],
    titles: ["Browsing...", "Browsing...", "Browsed web", "Failed to browse web"],
    streaming: "Browsing...",
    available: ["Looking sites:", "page.test"],
    done: ["Looked sites:", "page.test"],
    notDone: ["Looking sites:"],
  },
  {
    key: "cross_chat_memory_search",
    input: { query: "boat" },
    output: [{ memory: "Has a red boat" }, { memory: "Sails on Sundays" }],
    titles: ["Looking for memories...", "Looking for memories...", "Memory lookup done", "Failed to lookup memories"],
    streaming: "Searching memories...",
    available: ['Memory search tool with query: "boat"'],
    done: ["Found 2 matching memories", "Has a red boat", "Sails on Sundays"],
  },
  {
    key: "workspace_snapshot",
    input: { include: { users: false, recentTodoItems: { limit: 0 } } },
    output: {},
    titles: ["Reading Workspace Data...", "Reading Workspace Data...", "Read Workspace Data", "Failed to Read Workspace Data"],
    streaming: "Reading...",
    available: ["Reading:TagsCollectionsRecent Notes"],
    done: ["Read:TagsCollectionsRecent Notes"],
  },
  {
    key: "workspace_read_bulk",
    input: { urlIds: [url("notes", "N1")] },
    output: { results: [qw("notes", "N1", "First note")] },
    titles: ["Reading Workspace Files...", "Reading Workspace Files...", "Read Workspace Files", "Failed to Read Workspace Files"],
    streaming: "Reading...",
    available: ["Reading..."],
    done: ["Read:", "First note"],
  },
  {
    key: "workspace_search_agent",
    input: { query: "who owns it" },
    output: { summary: "Alice owns it.", results: [qw("users", "U1", "Alice")] },
    titles: ["Searching workspace...", "Searching workspace...", "Searched workspace", "Failed to search workspace"],
    streaming: "Searching...",
    available: ['Search with query: "who owns it"'],
    done: ['Search with query: "who owns it"', "Summary", "Alice owns it.", "Matches:", "Alice"],
  },
  {
    key: "workspace_create_objects",
    input: { objects: [{ kind: "todoitem", text: "<p>buy milk</p>" }] },
    output: { results: [qw("todoitems", "Q1", "buy milk")] },
    titles: ["Creating...", "Creating Todo item", "Created Todo item", "Failed create."],
    streaming: "Creating...",
    available: ["Creating Todo item"],
    done: ["Created Todo item", "buy milk"],
  },
  {
    key: "workspace_update_relations",
    input: { operations: [{ action: "link", relation: "note_to_tag", fromId: url("notes", "N1"), toId: url("tags", "T1") }] },
    output: {
      results: [{ action: "link", relation: "note_to_tag", fromId: url("notes", "N1"), toId: url("tags", "T1"), status: "linked" }],
    },
    titles: ["Editing...", "Editing 1 Note", "Edited 1 Note", "Failed edit"],
    streaming: "Editing...",
    available: ["Edits", "Added Tag ", " to Note "],
    done: ["Edits", "Added Tag ", " to Note "],
  },
  {
    key: "a_tool_nobody_knows",
    input: { a: 1 },
    output: { b: 2 },
    titles: ["Using tool: a_tool_nobody_knows", "Using tool: a_tool_nobody_knows", "Used tool: a_tool_nobody_knows", "Failed to use tool: a_tool_nobody_knows"],
    streaming: "Using tool",
    available: ["Called tool with", '"a": 1'],
    done: ["Called tool with", '"a": 1', "Got:", '"b": 2'],
  },
];

describe("tool rows by tool and state", () => {
  const cases = fixtures.flatMap((f) => STATES.map((state, index) => ({ ...f, state, title: f.titles[index]! })));
  it.each(cases)("$key in $state reads $title", async ({ key, state, title, input, output, streaming, available, done, notDone }) => {
    const text = (await drawOpen(toolPart(key, state, input, state === "output-available" ? output : undefined), title)).textContent;
    const expected = { "input-streaming": [streaming], "input-available": available, "output-available": done, "output-error": ["Error occurred: the tool broke"] }[state];
    for (const piece of expected) expect(text).toContain(piece);
    if (state === "output-available") for (const piece of notDone ?? []) expect(text).not.toContain(piece);
    expect(logs.filter((r) => r.level === "error")).toEqual([]);
  });
});

describe("tool rows with data that does not match the tool", () => {
  it.each([
    {
      name: "web_search with an unknown kind",
      part: () => toolPart("web_search", "output-available", { query: "q", kind: "blog" }, { results: [] }),
      title: "Web search complete",
      shows: ["Used search tool with params:", '"kind": "blog"', "Looked at following sites"],
      logged: "Invalid input data in tool call",
    },
    {
      name: "web_search with a broken result",
      part: () => toolPart("web_search", "output-available", { query: "q", kind: "news" }, { results: [{ url: "nope" }] }),
      title: "News search complete",
      shows: ['Searched News with query: "q"', "Raw results:", '"url": "nope"'],
      logged: "Invalid output data in tool call",
    },
    {
      name: "an unknown tool whose input is no JSON",
      part: () => toolPart("mystery", "input-available", undefined, undefined, { inputText: "{not json" }),
      title: "Using tool: mystery",
      shows: ["Called tool with", "null"],
    },
    {
      name: "search without a query",
      part: () => toolPart("search", "input-available", { category: "news" }, undefined),
      title: "Searching Web",
      shows: ["Used search tool with params:", '"category": "news"'],
    },
    {
      name: "search_notes without a query, once done",
      part: () => toolPart("search_notes", "output-available", { q: 1 }, "not a list"),
      title: "Searched notes",
      shows: ["Used note search tool with params:", "Raw results:", '"not a list"'],
    },
    {
      name: "workspace_search_agent without a query, while running",
      part: () => toolPart("workspace_search_agent", "input-available", { q: 1 }, undefined),
      title: "Searching workspace...",
      shows: ["Used note search with params:"],
    },
    {
      name: "workspace_create_objects with a tag lacking its description",
      part: () =>
        toolPart("workspace_create_objects", "output-available", { objects: [{ kind: "tag", name: "x" }] }, { results: [qw("tags", "T9", "x-tag")] }),
      title: "Created ",
      shows: ["Created ", "x-tag"],
    },
    {
      name: "workspace_create_objects with a result that is no canonical object",
      part: () =>
        toolPart("workspace_create_objects", "output-available", { objects: [{ kind: "note", text: "<p>a</p>" }] }, { results: [{ id: "x", title: "Not canonical", meta: {} }] }),
      title: "Created Note",
      shows: ["Created Note"],
      hides: ["Not canonical"],
    },
    {
      name: "workspace_read_bulk with a broken result",
      part: () => toolPart("workspace_read_bulk", "output-available", { urlIds: [] }, { results: "x" }),
      title: "Read Workspace Files",
      shows: ["Read:", "<invalid data>"],
    },
    {
      name: "workspace_snapshot without include",
      part: () => toolPart("workspace_snapshot", "input-available", {}, undefined),
      title: "Reading Workspace Data...",
      shows: ["Reading:"],
      hides: ["Tags"],
    },
    {
      name: "workspace_update_relations with three operations on two notes, one failed",
      part: () =>
        toolPart(
          "workspace_update_relations",
          "output-available",
          {
            operations: [
              { action: "link", relation: "note_to_tag", fromId: url("notes", "A"), toId: url("tags", "T") },
              { action: "unlink", relation: "note_to_collection", fromId: url("notes", "A"), toId: url("collections", "C") },
              { action: "link", relation: "note_to_todoitem", fromId: url("notes", "B"), toId: url("todoitems", "Q") },
            ],
          },
          {
            results: [
              { action: "unlink", relation: "note_to_collection", fromId: url("notes", "A"), toId: url("collections", "C"), status: "error", message: "hidden" },
            ],
          },
        ),
      title: "Edited 2 Notes",
      shows: ["Edits", "Removed Note ", " from Collection "],
      hides: ["hidden", "Added"],
    },
    {
      name: "workspace_update_relations with no operations",
      part: () => toolPart("workspace_update_relations", "input-available", { operations: [] }, undefined),
      title: "Editing 0 Notes",
      shows: ["Edits"],
    },
    {
      name: "read_note with the canonical URL of a tag",
      part: () => toolPart("read_note", "input-available", { idOrUrl: url("tags", "T1") }, undefined),
      title: "Reading note...",
      shows: ["Used note read tool params:", "/tags/T1"],
    },
    {
      name: "fetch_web_content with eleven addresses",
      part: () => toolPart("fetch_web_content", "input-available", { urls: Array.from({ length: 11 }, (_, i) => `https://p${i}.test`) }, undefined),
      title: "Browsing...",
      shows: ["Used web content tool with params:"],
    },
  ])("$name", async ({ part, title, shows, hides, logged }) => {
    const text = (await drawOpen(part(), title)).textContent;
    for (const piece of shows) expect(text).toContain(piece);
    for (const piece of hides ?? []) expect(text).not.toContain(piece);
    const errors = logs.filter((r) => r.level === "error").map((r) => r.message.join(""));
    expect(errors).toEqual(logged ? [logged] : []);
  });

  it("web_search with an answer shows it with its citations", async () => {
    const part = toolPart("web_search", "output-available", { query: "q", kind: "answer" }, { answer: "It is *blue*.", results: [web("https://sky.test/", "Sky")] });
    const text = (await drawOpen(part, "Answer search complete")).textContent;
    for (const piece of ["Answer:", "It is blue.", "Citations:", "sky.test"]) expect(text).toContain(piece);
    expect(text).not.toContain("Looked at following sites");
  });
});

describe("note cards of the note tools", () => {
  it.each([
    { name: "a bare note id", ref: (id: string) => id },
    { name: "a canonical note URL", ref: (id: string) => url("notes", id) },
  ])("read_note with $name shows the note's card", async ({ ref }) => {
    const id = note("<h1>Harbour plan</h1><p>Boats at nine</p>");
    const container = await drawOpen(toolPart("read_note", "output-available", { idOrUrl: ref(id) }, null), "Read note");
    await waitFor(() => expect(container.textContent).toContain("Harbour plan"));
    expect(screen.getByRole("link").textContent).toContain("Boats at nine");
  });

  it("create_note shows the created note's card", async () => {
    const id = note("<h1>Minutes</h1><p>We met</p>");
    const container = await drawOpen(toolPart("create_note", "output-available", { text: "<p>x</p>" }, { noteUrl: url("notes", id) }), "Created note");
    await waitFor(() => expect(container.textContent).toContain("Minutes"));
  });
});

describe("a running call", () => {
  it("follows its texts and state as the agent writes them", async () => {
    const part = toolPart("web_search", "input-streaming", undefined, undefined);
    await drawOpen(part, "Searching web...");
    act(() => {
      part.inputV2!.$jazz.applyDiff(JSON.stringify({ query: "rain", kind: "news" }));
      part.$jazz.set("state", "input-available");
    });
    await screen.findByText("Searching News");
    act(() => {
      part.outputV2!.$jazz.applyDiff(JSON.stringify({ results: [] }));
      part.$jazz.set("state", "output-available");
    });
    await screen.findByText("News search complete");
  });
});

describe("title counts", () => {
  it.each([
    { kinds: ["note", "note", "tag"], text: "Notes (2) and Tag" },
    { kinds: ["tag", "note", "collection", "note"], text: "Tag, Notes (2) and Collection" },
    { kinds: ["todoitem"], text: "Todo item" },
    { kinds: ["todoitem", "todoitem", "todoitem"], text: "Todo items (3)" },
    { kinds: ["collection", "tag"], text: "Collection and Tag" },
    { kinds: [], text: "" },
  ])("$kinds: $text", ({ kinds, text }) => {
    expect(createKindCountDescription(kinds.map((kind) => ({ kind })))).toBe(text);
  });

  it.each([
    { from: ["a"], text: "1 Note" },
    { from: ["a", "b", "a"], text: "2 Notes" },
    { from: [], text: "0 Notes" },
  ])("notes $from: $text", ({ from, text }) => {
    expect(noteCountDescription(from.map((fromId) => ({ fromId })))).toBe(text);
  });
});

describe("noteIdOrUrlToNoteId", () => {
  it.each([
    { idOrUrl: "co_zNote1", result: "co_zNote1" },
    { idOrUrl: url("notes", "co_zN2"), result: "co_zN2" },
    { idOrUrl: "", result: null },
    { idOrUrl: undefined, result: null },
    { idOrUrl: "https://elsewhere.test/ws/W/notes/N", result: "https://elsewhere.test/ws/W/notes/N" },
  ])("$idOrUrl gives $result", ({ idOrUrl, result }) => {
    expect(noteIdOrUrlToNoteId({ idOrUrl })).toBe(result);
  });

  it.each([url("tags", "T1"), `${url("notes", "N1")}/more`, `${url("notes", "N1")}?x=1`, `https://${NOTES_HOST}/ws/W-1/notes/N1`])(
    "%s is an invalid note URL",
    (idOrUrl) => {
      expect(() => noteIdOrUrlToNoteId({ idOrUrl })).toThrow("Invalid note URL");
    },
  );
});

describe("parseToolInputOutputJson", () => {
  it.each([
    { inputV2: '{"a":1}', outputV2: "[1]", parsed: { input: { a: 1 }, output: [1] } },
    { inputV2: "", outputV2: "{broken", parsed: { input: null, output: null } },
    { inputV2: null, outputV2: undefined, parsed: { input: null, output: null } },
    { inputV2: "0", outputV2: "false", parsed: { input: 0, output: false } },
  ])("$inputV2 / $outputV2", ({ inputV2, outputV2, parsed }) => {
    expect(parseToolInputOutputJson({ inputV2, outputV2 })).toEqual(parsed);
  });
});
