import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { Entry, Quest, QuendelWorkspace, Tag } from "@quendelworth/jazz-schema";
import { workspaceActions, type ActionsWorkspace } from "@quendelworth/shared-model";
import type { Account } from "jazz-tools";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startAgentCloud, type AgentCloud, type Chatter } from "./agent-fixture.ts";

// The built-in offline model through the real endpoint: each documented request, the tool
// calls it makes, and what it leaves in the workspace.

let env: AgentCloud;
let alice: Chatter;
let page: Server;
let pageUrl: string;
const seeded = { noteId: "", questId: "", tagId: "" };

const workspaceOf = async (account: Account, workspaceId: string) => {
  const ws = await QuendelWorkspace.load(workspaceId, {
    loadAs: account,
    resolve: { activityFeed: true, notes: { $each: { text: true } }, tags: { $each: true }, collections: { $each: true }, quests: { $each: true }, attachments: true },
  });
  if (!ws.$isLoaded) throw new Error("workspace not loaded");
  return ws;
};

beforeAll(async () => {
  // the page the assistant reads is served on this machine
  process.env.QW_WEB_CONTENT_ALLOW_LOOPBACK = "1";
  page = createServer((_req, res) => {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end("<html><head><title>Composting basics</title><script>evil()</script></head><body><h1>Compost</h1><p>Mix greens and browns.</p></body></html>");
  });
  await new Promise<void>((r) => page.listen(0, "127.0.0.1", r));
  pageUrl = `http://127.0.0.1:${(page.address() as AddressInfo).port}/compost`;
  env = await startAgentCloud();
  alice = await env.chatter("alice@example.com");
  const ws = await workspaceOf(alice.account, alice.workspaceId);
  const actions = workspaceActions({ clerkUserId: alice.userId, workspace: ws as unknown as ActionsWorkspace, loadAs: alice.account });
  seeded.noteId = actions.newNote({ text: "<h1>Garden plan</h1><p>Tomatoes and beans along the fence.</p>" }).$jazz.id;
  seeded.questId = await actions.newTodo({ text: "<p>Water the seedlings</p>" });
  seeded.tagId = actions.createNewTag({ name: "Outdoors" });
  // its key ("tag:_") is the one every name without Latin letters reaches first
  actions.createNewTag({ name: "2024" });
  await alice.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
}, 90_000);

afterAll(async () => {
  delete process.env.QW_WEB_CONTENT_ALLOW_LOOPBACK;
  await env?.stop();
  page?.close();
});

const toolsOf = (parts: { type: string; typeName?: string }[]) => parts.filter((p) => p.type === "tool").map((p) => p.typeName);
const answerOf = (parts: { type: string; text?: string }[]) => parts.filter((p) => p.type === "text").map((p) => p.text).join("");

const ids = (list: Iterable<{ $jazz: { id: string } } | null | undefined>) => [...list].map((item) => item?.$jazz.id);

/** The seeded note lists the object and the object lists the note. */
async function linkedBothSides(account: Account, list: "quests" | "tags", Kind: typeof Quest | typeof Tag, otherId: string) {
  const [note, other] = await Promise.all([
    Entry.load(seeded.noteId, { loadAs: account, resolve: { [list]: true } as never }),
    (Kind as typeof Tag).load(otherId, { loadAs: account, resolve: { entries: true } }),
  ]);
  if (!note.$isLoaded || !other.$isLoaded) throw new Error("not loaded");
  expect(ids((note as unknown as Record<string, Iterable<{ $jazz: { id: string } }>>)[list]!)).toEqual([otherId]);
  expect(ids(other.entries)).toEqual([seeded.noteId]);
}

type Row = {
  request: string;
  tools: string[];
  answer: RegExp;
  /** What the answer must not hold. */
  absent?: RegExp;
  /** What the request leaves in the workspace. */
  leaves?: (account: Account) => Promise<void>;
};

const rows: Row[] = [
  { request: "find notes about tomatoes", tools: ["workspace_search_agent"], answer: /Found 1 match.*\[Garden plan\]\(https:\/\/[^)]+\/notes\/co_z/s },
  { request: "What does note Garden plan say?", tools: ["workspace_search_agent", "workspace_read_bulk"], answer: /Tomatoes and beans along the fence/ },
  { request: "what is in this workspace", tools: ["workspace_snapshot"], answer: /Recent notes.*Garden plan.*Open todo items.*Water the seedlings.*Tags.*Outdoors/s },
  {
    request: "create a note: Call the plumber",
    tools: ["workspace_create_objects"],
    answer: /Created the note \[Call the plumber\]/,
    async leaves(account) {
      const ws = await workspaceOf(account, alice.workspaceId);
      expect([...ws.notes].map((n) => n?.text.toString())).toContain("<p>Call the plumber</p>");
    },
  },
  {
    request: "create a todo item: Buy compost",
    tools: ["workspace_create_objects"],
    answer: /Created the todo item \[Buy compost\]/,
    async leaves(account) {
      const ws = await workspaceOf(account, alice.workspaceId);
      const quest = [...ws.quests].find((q) => q?.name === "Buy compost");
      expect(quest).toMatchObject({ completed: false, deleted: false });
    },
  },
  {
    request: "create a tag Urgent",
    tools: ["workspace_create_objects"],
    answer: /Created the tag \[Urgent\]/,
    async leaves(account) {
      const ws = await workspaceOf(account, alice.workspaceId);
      expect(ws.tags["tag:urgent"]?.name).toBe("Urgent");
    },
  },
  {
    request: "create a tag 2025",
    tools: ["workspace_create_objects"],
    answer: /Created the tag \[2025\]/,
    async leaves(account) {
      const ws = await workspaceOf(account, alice.workspaceId);
      expect(Object.values(ws.tags).map((t) => t?.name)).toEqual(expect.arrayContaining(["2024", "2025"]));
    },
  },
  {
    request: "create a collection Recipes",
    tools: ["workspace_create_objects"],
    answer: /Created the collection \[Recipes\]/,
    async leaves(account) {
      const ws = await workspaceOf(account, alice.workspaceId);
      expect([...ws.collections].map((c) => c?.name)).toContain("Recipes");
    },
  },
  {
    request: "link note Garden plan to todo item Water the seedlings",
    tools: ["workspace_search_agent", "workspace_search_agent", "workspace_update_relations"],
    answer: /Linked the note/,
    leaves: (account) => linkedBothSides(account, "quests", Quest, seeded.questId),
  },
  {
    request: "link note Garden plan to tag Outdoors",
    tools: ["workspace_search_agent", "workspace_search_agent", "workspace_update_relations"],
    answer: /Linked the note/,
    leaves: (account) => linkedBothSides(account, "tags", Tag, seeded.tagId),
  },
  { request: "read this page: PAGE", tools: ["fetch_web_content"], answer: /\[Composting basics\]\(http:\/\/127\.0\.0\.1:\d+\/compost\).*Mix greens and browns\./s, absent: /evil/ },
  { request: "What is the meaning of life?", tools: [], answer: /need.*model endpoint.*QW_AI_BASE_URL.*QW_AI_MODEL/s },
  // after the requests above: an empty send answers itself, it does not replay an earlier one
  { request: "", tools: [], answer: /^Your message was empty\. What should I do\?/, absent: /Created|Linked/ },
];

describe("the offline model", () => {
  it.each(rows)("$request", async ({ request, tools, answer, absent, leaves }) => {
    const { chat, parts } = await env.turn(alice, request.replace("PAGE", pageUrl));
    expect(chat.state).toBe("human");
    expect(toolsOf(parts)).toEqual(tools);
    expect(parts.filter((p) => p.type === "tool").map((p) => p.state)).toEqual(tools.map(() => "output-available"));
    expect(answerOf(parts)).toMatch(answer);
    if (absent) expect(answerOf(parts)).not.toMatch(absent);
    await leaves?.(alice.account);
  }, 60_000);

  it("offers no workspace tool while note tools are off, and says how to turn them on", async () => {
    alice.chat.config.$jazz.set("useNoteSearch", false);
    try {
      const { parts } = await env.turn(alice, "find notes about tomatoes");
      expect(toolsOf(parts)).toEqual([]);
      expect(answerOf(parts)).toMatch(/Turn on "Note tools"/);
    } finally {
      alice.chat.config.$jazz.set("useNoteSearch", true);
    }
  }, 60_000);

  it("a page on a private address stays unread even when asked", async () => {
    // this file's backend may read loopback pages; a link-local one is refused all the same
    const { parts } = await env.turn(alice, "read http://169.254.169.254/latest/meta-data");
    expect(parts.find((p) => p.type === "tool")).toMatchObject({ typeName: "fetch_web_content", state: "output-error" });
    expect(answerOf(parts)).toMatch(/private network/);
  }, 60_000);
});
