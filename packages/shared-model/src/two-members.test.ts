import { Entry, QuendelWorkspace, Tag } from "@quendelworth/jazz-schema";
import { describe, expect, it } from "vitest";
import { eventually, syncMembersForFile, twoMembersWorkspace } from "@quendelworth/local-cloud/testing";

// Two members, each with their own node, meeting only in the local cloud's sync server.
const members = syncMembersForFile("qw-shared-model-");

describe("two members through the local sync server", () => {
  it("what one creates and links, the other sees on both sides", async () => {
    const { alice, bob, workspace, actions } = await twoMembersWorkspace(members);
    const note = actions.newNote({ text: "<p>shared</p>" });
    const tagId = actions.createNewTag({ name: "Shared" });
    await actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
    await alice.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });

    await eventually(async () => {
      const [tag, entry, ws] = await Promise.all([
        Tag.load(tagId, { loadAs: bob, resolve: { entries: true } }),
        Entry.load(note.$jazz.id, { loadAs: bob, resolve: { text: true, tags: true } }),
        QuendelWorkspace.load(workspace.$jazz.id, { loadAs: bob, resolve: { notes: true } }),
      ]);
      if (!tag.$isLoaded || !entry.$isLoaded || !ws.$isLoaded) throw new Error("not there yet");
      expect(tag.entries.map((e) => e?.$jazz.id)).toEqual([note.$jazz.id]);
      expect(entry.tags.map((t) => t?.$jazz.id)).toEqual([tagId]);
      expect(entry.text.toString()).toBe("<p>shared</p>");
      expect(ws.notes.map((n) => n?.$jazz.id)).toEqual([note.$jazz.id]);
    });
  }, 60_000);
});
