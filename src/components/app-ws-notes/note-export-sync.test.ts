// @vitest-environment node
import { Entry, Quest, QwFile } from "@quendelworth/jazz-schema";
import { eventually, syncMembersForFile, twoMembersWorkspace } from "@quendelworth/local-cloud/testing";
import { FileStream } from "jazz-tools";
import { describe, expect, it } from "vitest";
import { parse } from "yaml";
import { loadNoteExport } from "./note-export";

// Two members, each with their own node, meeting only in the local cloud's sync server.
const members = syncMembersForFile("qw-note-export-");

describe("a note's export read by another member's fresh client", () => {
  it("lists the relations written by the first member, both sides present, and nothing that was unlinked", async () => {
    const { alice, bob, group, workspace, actions } = await twoMembersWorkspace(members);
    const note = actions.newNote({ text: "<h1>Plan: Q3</h1><p>details</p>" });
    const entryId = note.$jazz.id;
    const top = await actions.createNewCollection({ name: "Work" });
    const nested = await actions.createNewCollection({ name: "- Projects #1", parentCollectionId: top });
    await actions.addCollectionToEntry({ collectionId: nested, entryId });
    for (const name of ["urgent", 'say "hi"', "dropped"]) await actions.addTagToEntry({ tagId: actions.createNewTag({ name }), entryId });
    const dropped = [...(await note.$jazz.ensureLoaded({ resolve: { tags: { $each: true } } })).tags].find((t) => t.name === "dropped")!;
    await actions.removeTagFromEntry({ tagId: dropped.$jazz.id, entryId });
    const questId = await actions.newTodo({ text: "<p>Ship it</p>" });
    await actions.addQuestToEntry({ questId, entryId });
    const quest = await Quest.load(questId, { loadAs: alice });
    if (!quest.$isLoaded) throw new Error("the todo item does not load");
    quest.$jazz.set("completed", true);
    const stream = FileStream.create({ owner: group });
    const file = QwFile.create({ version: 1, kind: "file", fileName: "budget: v2.pdf", fileContentType: "application/pdf", content: stream }, group);
    await actions.addAttachmentToEntry({ entryId, attachmentId: file.$jazz.id });
    await alice.$jazz.waitForAllCoValuesSync();

    await eventually(async () => {
      const exported = await loadNoteExport(entryId, bob);
      const front = parse(exported.markdown.split("\n\n---\n")[0]!.slice(4));
      expect(front).toEqual({
        title: "Plan: Q3",
        created_at: new Date(note.$jazz.createdAt).toISOString(),
        collections: ["- Projects #1"],
        tags: ["urgent", 'say "hi"'],
        todo_items: ["Ship it ✓"],
        files: ["budget: v2.pdf"],
      });
      expect(exported.fileName).toBe("plan_q3.md");
    });
    // the other sides as the fresh client sees them
    const seen = await Entry.load(entryId, { loadAs: bob, resolve: { collections: { $each: { parentCollection: true, entries: true } } } });
    if (!seen.$isLoaded) throw new Error("bob cannot read the note");
    const [collection] = [...seen.collections];
    expect(collection!.parentCollection?.$jazz.id).toBe(top);
    expect([...collection!.entries].map((e) => e?.$jazz.id)).toEqual([entryId]);
  });
});
