import { Entry, QuendelAccount, QuendelWorkspace, QuendelWorkspaceList } from "@quendelworth/jazz-schema";
import { actionsWorkspaceResolve, workspaceActions, type ActionsWorkspace } from "@quendelworth/shared-model";
import { RetryableError } from "@quendelworth/utils";
import { type Account, Group } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { duplicatePositions, linkWorkspaceIds, loadedIds, removeDuplicateWorkspaces } from "./account-workspaces";
import { introNote } from "./intro-note";
import { landingNoteId, newestOwnNote } from "./landing";
import { loadArrived, loadWorkspace } from "./load-workspace";
import { badgeSearch, closeDialogSearch, linkSearch, readSearch, searchWriters, type WorkspaceSearchParams } from "./search-params";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";

let alice: Account;
let bob: Account;

beforeEach(async () => {
  await setupJazzTestSync();
  alice = (await createJazzTestAccount({ AccountSchema: QuendelAccount, isCurrentActiveAccount: true })) as unknown as Account;
  bob = (await createJazzTestAccount({ AccountSchema: QuendelAccount })) as unknown as Account;
});

afterEach(() => vi.restoreAllMocks());

const newWorkspace = (owner: Group, name = "W") => newTestWorkspace(owner, { name });

const shared = () => {
  const group = Group.create({ owner: alice });
  group.addMember(bob, "writer");
  return group;
};

const actionsFor = async (workspaceId: string, loadAs: Account, clerkUserId: string) => {
  const ws = await QuendelWorkspace.load(workspaceId, {
    loadAs,
    resolve: actionsWorkspaceResolve,
  });
  if (!ws.$isLoaded) throw new Error("workspace not loaded");
  return workspaceActions({ loadAs, clerkUserId, workspace: ws as unknown as ActionsWorkspace });
};

describe("loadWorkspace", () => {
  it("gives up after 21 attempts, 20 of them retries, with a retryable error", async () => {
    const load = vi.spyOn(QuendelWorkspace, "load").mockResolvedValue({ $isLoaded: false } as never);
    const { result, error } = await loadWorkspace(alice)("co_zMissing");
    expect(result).toBeNull();
    expect(error).toBeInstanceOf(RetryableError);
    expect(error?.message).toBe("Workspace not found");
    expect(load).toHaveBeenCalledTimes(21);
  });

  it("retries failed loads too, and answers the workspace once it arrives", async () => {
    const workspace = newWorkspace(Group.create({ owner: alice }), "Arrives late");
    const real = QuendelWorkspace.load.bind(QuendelWorkspace);
    let calls = 0;
    vi.spyOn(QuendelWorkspace, "load").mockImplementation(((...args: Parameters<typeof real>) => {
      // The record's own upgrade step loads it too, with nested lists.
      if (args[1]?.resolve) return real(...args);
      calls += 1;
      if (calls <= 2) return Promise.reject(new Error("socket closed"));
      if (calls <= 4) return Promise.resolve({ $isLoaded: false });
      return real(...args);
    }) as never);
    const { result } = await loadWorkspace(alice)(workspace.$jazz.id);
    expect(result?.name).toBe("Arrives late");
    expect(calls).toBe(5);
  });
});

describe("loadArrived", () => {
  const loaded = { $isLoaded: true as const };
  const missing = { $isLoaded: false as const };
  it.each([
    ["answers at once when the first load reads", [loaded], loaded, true, 1],
    ["repeats while the record reads but its parts do not, until they do", [missing, missing, loaded], loaded, true, 3],
    ["gives up after its retries when the parts never come", [missing, missing, missing, missing], missing, true, 3],
    ["does not repeat when the record itself does not read (no access)", [missing, loaded], missing, false, 1],
  ])("%s", async (_, answers, expected, recordReads, calls) => {
    const deep = vi.fn(async () => answers.shift()!);
    const result = await loadArrived(deep, async () => (recordReads ? loaded : missing), 2, 1);
    expect(result).toEqual(expected);
    expect(deep).toHaveBeenCalledTimes(calls);
  });

  it("rejects with the load's own failure", async () => {
    await expect(loadArrived(() => Promise.reject(new Error("socket closed")), async () => loaded, 2, 1)).rejects.toThrow("socket closed");
  });
});

describe("linking the account's workspaces", () => {
  it("finds later copies by id, skipping empty entries", () => {
    expect(duplicatePositions(["a", "b", null, "a", "c", "b", "a"])).toEqual([3, 5, 6]);
    expect(duplicatePositions([null, null, "a"])).toEqual([]);
  });

  it("appends new ids in order, twice for an id listed twice, and de-duplicates in place keeping the first", async () => {
    const [a, b, c] = ["A", "B", "C"].map((name) => newWorkspace(Group.create({ owner: alice }), name));
    const list = QuendelWorkspaceList.create([a!], Group.create({ owner: alice }));
    const listId = list.$jazz.id;
    const errors: unknown[] = [];
    const log = { info: () => {}, error: (_: string, props?: unknown) => errors.push(props), warn: () => {} };

    await linkWorkspaceIds({
      ids: [b!.$jazz.id, a!.$jazz.id, "co_zGone", c!.$jazz.id, b!.$jazz.id],
      knownIds: new Set(loadedIds(list)),
      list,
      load: async (id) => (id === "co_zGone" ? { result: null, error: new Error("gone") } : loadWorkspace(alice)(id)),
      log,
    });
    expect(list.map((w) => w?.name)).toEqual(["A", "B", "C", "B"]);
    expect(errors).toEqual([{ workspaceId: "co_zGone", error: "Could not load workspace" }]);

    expect(removeDuplicateWorkspaces(list, log)).toBe(true);
    expect(list.map((w) => w?.name)).toEqual(["A", "B", "C"]);
    // Changed in place: what another device appends to this same list is never dropped by a replacement.
    expect(list.$jazz.id).toBe(listId);
    expect(removeDuplicateWorkspaces(list, log)).toBe(false);
  }, 30_000);
});

describe("landing", () => {
  const note = (id: string, creatorClerkUserId: string, extra: { deleted?: boolean; $isLoaded?: boolean } = {}) => ({
    $isLoaded: extra.$isLoaded ?? true,
    $jazz: { id },
    deleted: extra.deleted ?? false,
    creatorClerkUserId,
  });

  it.each([
    ["the newest own note, never a newer one of another member", [note("b2", "user_bob"), note("a2", "user_alice"), note("a1", "user_alice")], "a2"],
    ["passing over deleted and unreadable notes", [note("a3", "user_alice", { deleted: true }), null, note("a2", "user_alice", { $isLoaded: false }), note("a1", "user_alice")], "a1"],
    ["none when every note is another member's", [note("b1", "user_bob")], null],
  ])("picks %s", (_, notes, expected) => {
    expect(newestOwnNote(notes, "user_alice")).toBe(expected);
  });

  it("opens the introduction note for a person without notes, then that note again", async () => {
    const workspace = newWorkspace(shared());
    const bobs = await actionsFor(workspace.$jazz.id, bob, "user_bob");
    bobs.newNote({ text: "<p>bob's</p>" });

    const first = await landingNoteId({ loadAs: alice, clerkUserId: "user_alice", workspaceId: workspace.$jazz.id });
    const created = await Entry.load(first!, { loadAs: alice, resolve: { text: true } });
    expect(created.$isLoaded && created.creatorClerkUserId).toBe("user_alice");
    expect(created.$isLoaded && created.text.toString()).toBe(introNote);
    expect(await landingNoteId({ loadAs: alice, clerkUserId: "user_alice", workspaceId: workspace.$jazz.id })).toBe(first);
  }, 30_000);

  it("does not fail the workspace over a note the person cannot read", async () => {
    const workspace = newWorkspace(shared());
    const alices = await actionsFor(workspace.$jazz.id, alice, "user_alice");
    const own = alices.newNote({ text: "<p>mine</p>" });
    // A note whose own group leaves alice out.
    const hidden = Entry.create(
      { ...{ version: 5, deleted: false, creatorClerkUserId: "user_bob" }, text: "<p>hidden</p>", tags: [], collections: [], quests: [], attachments: [] },
      Group.create({ owner: bob }),
    );
    const wsAsBob = await QuendelWorkspace.load(workspace.$jazz.id, { loadAs: bob, resolve: { notes: true } });
    if (!wsAsBob.$isLoaded) throw new Error("not loaded for bob");
    wsAsBob.notes.$jazz.unshift(hidden);
    await bob.$jazz.waitForAllCoValuesSync();

    expect(await landingNoteId({ loadAs: alice, clerkUserId: "user_alice", workspaceId: workspace.$jazz.id })).toBe(own.$jazz.id);
  }, 30_000);

  it("waits for a workspace whose record arrived before its lists, then opens a note in it", async () => {
    const group = shared();
    const full = newWorkspace(group);
    const raw = full.$jazz.raw as unknown as { get(key: string): unknown };
    const lists = ["activityFeed", "collections", "tags", "quests", "attachments", "notes"] as const;
    // the record as a replica can hold it: its fields, but the lists' changes not there yet
    const partial = (group.$jazz.raw as unknown as { createMap(init: Record<string, unknown>): { id: string; set(k: string, v: unknown): void } }).createMap({
      version: 5,
      deleted: false,
      name: "Partial",
      clerkId: "user_alice",
      members: raw.get("members"),
      invitatedEmails: raw.get("invitatedEmails"),
      notesCopied: true,
    });
    const landing = landingNoteId({ loadAs: alice, clerkUserId: "user_alice", workspaceId: partial.id });
    await new Promise((r) => setTimeout(r, 600));
    for (const key of lists) partial.set(key, raw.get(key));

    const noteId = await landing;
    expect(noteId).not.toBeNull();
    const ws = await QuendelWorkspace.load(partial.id, { loadAs: alice, resolve: { notes: true } });
    expect(ws.$isLoaded && ws.notes.map((n) => n?.$jazz.id)).toEqual([noteId]);
  }, 30_000);

  it("answers nothing for a workspace the person may not see", async () => {
    const workspace = newWorkspace(Group.create({ owner: bob }));
    await bob.$jazz.waitForAllCoValuesSync();
    expect(await landingNoteId({ loadAs: alice, clerkUserId: "user_alice", workspaceId: workspace.$jazz.id })).toBeNull();
  }, 30_000);
});

describe("screen parameters", () => {
  it("reads absent keys as their defaults", () => {
    expect(readSearch({})).toEqual({ mode: "journal", focus: "note", menu: "mounted", menuTab: "notes" });
  });

  const open: WorkspaceSearchParams = { tagId: "t", collectionId: "c", searchModal: "open", chatId: "ch" };
  it.each<[string, (p: WorkspaceSearchParams) => WorkspaceSearchParams, WorkspaceSearchParams, WorkspaceSearchParams]>([
    ["toggleMode from nothing", searchWriters.toggleMode, {}, { mode: "focus", menu: "hidden" }],
    ["toggleMode back", searchWriters.toggleMode, { mode: "focus", menu: "sheet" }, { mode: "journal", menu: "mounted" }],
    ["sideBar hides an absent menu", searchWriters.sideBar, {}, { menu: "hidden" }],
    ["sideBar in focus opens the sheet", searchWriters.sideBar, { mode: "focus", menu: "hidden" }, { mode: "focus", menu: "sheet" }],
    ["sideBar in journal mounts", searchWriters.sideBar, { menu: "hidden" }, { menu: "mounted" }],
    ["toggleFocus from nothing", searchWriters.toggleFocus, {}, { focus: "chat" }],
    ["toggleFocus back", searchWriters.toggleFocus, { focus: "chat" }, { focus: "note" }],
    ["selectNote keeps the rest", searchWriters.selectNote, { menu: "hidden" }, { menu: "hidden", searchModal: "open" }],
    ["closing quick open", searchWriters.closeSearch, { searchModal: "open", tagId: "t" }, { tagId: "t" }],
    ["a badge clears the other dialogs", badgeSearch("questId", "q"), open, { questId: "q", chatId: "ch" }],
    ["a markdown link keeps them", linkSearch("questId", "q"), open, { ...open, questId: "q" }],
    ["closing a dialog clears only its own key", closeDialogSearch("tagId"), open, { collectionId: "c", searchModal: "open", chatId: "ch" }],
  ])("%s", (_, write, before, after) => {
    const written = write(before);
    expect(written).toEqual(after);
    expect(Object.values(written)).not.toContain(undefined);
  });
});
