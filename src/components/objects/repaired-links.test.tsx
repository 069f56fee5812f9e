import { Entry, QuendelWorkspace, Tag } from "@quendelworth/jazz-schema";
import { waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { renderInWorkspace, workspaceForEachTest } from "@/testing/workspace";
import { SettledRelations } from "./repaired-links";

const ws = workspaceForEachTest();

const idsOf = (list: Iterable<{ $jazz: { id: string } } | null>) => [...list].map((item) => item?.$jazz.id);

describe("an open workspace settles the links nobody looks at", () => {
  it("gives a link that arrived in part its other half, and drops the key of a tag deleted meanwhile", async () => {
    const { actions, account } = ws;
    const note = actions.newNote({ text: "<p>Trip</p>" });
    const tagId = actions.createNewTag({ name: "Paris" });
    await actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
    const tag = await Tag.load(tagId, { loadAs: account, resolve: { entries: true } });
    if (!tag.$isLoaded) throw new Error("tag not loaded");
    // the tag's half of the link never arrived
    tag.entries.$jazz.remove(0);
    // a second tag deleted on a device that had not seen it filed again
    const goneId = actions.createNewTag({ name: "Rome" });
    const gone = await Tag.load(goneId, { loadAs: account });
    if (!gone.$isLoaded) throw new Error("tag not loaded");
    gone.$jazz.set("deleted", true);
    const workspace = await QuendelWorkspace.load(ws.workspaceId, { loadAs: account, resolve: { tags: true } });
    if (!workspace.$isLoaded) throw new Error("workspace not loaded");
    expect(Object.values(workspace.tags.$jazz.raw.toJSON())).toContain(goneId);

    renderInWorkspace(ws, <SettledRelations afterMs={0} />);

    await waitFor(() => expect(idsOf(tag.entries)).toEqual([note.$jazz.id]));
    await waitFor(() => expect(Object.values(workspace.tags.$jazz.raw.toJSON())).not.toContain(goneId));
    const reread = await Entry.load(note.$jazz.id, { loadAs: account, resolve: { tags: true } });
    expect(reread.$isLoaded && idsOf(reread.tags)).toEqual([tagId]);
  });
});
