import { workspaceItems } from "@quendelworth/shared-model";
import { QuendelWorkspace, readTag, readTexts } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import type { ReactNode } from "react";
import { ObjectSelector, type SelectorEntry } from "./object-selector";
import { useCurrentWorkspaceId, useWorkspaceActions } from "@/state";
import { useRepairedLinks } from "./repaired-links";
import { DisplayTagNameBadgeOnList } from "./tag-badge";

type TagRow = { id: string; keywords: string[] };
const sameRows = (a: TagRow[] | null, b: TagRow[] | null) =>
  a === b ||
  (!!a && !!b && a.length === b.length && a.every((row, i) => row.id === b[i]!.id && row.keywords.join("\n") === b[i]!.keywords.join("\n")));

/** The workspace's live tags, in key order, each found by its name and keywords; null while they load. */
export function useWorkspaceTags(): TagRow[] | null {
  const workspaceId = useCurrentWorkspaceId();
  return useCoState(QuendelWorkspace, workspaceId, {
    resolve: { tags: { $each: { keywords: true, $onError: "catch" } } },
    select: (workspace) => {
      if (!workspace.$isLoaded) return null;
      return workspaceItems(workspace, Object.values(workspace.tags)).flatMap((tag) => {
        if (!tag?.$isLoaded) return [];
        const { name, deleted } = readTag(tag);
        return deleted ? [] : [{ id: tag.$jazz.id, keywords: [name, ...readTexts(tag.keywords)] }];
      });
    },
    equalityFn: sameRows,
  });
}

/** How many times any key of the workspace's tags was written: a tag filed by another member, even one that lost its key, adds one. */
function useTagWrites(): number | null {
  const workspaceId = useCurrentWorkspaceId();
  return useCoState(QuendelWorkspace, workspaceId, {
    resolve: { tags: true },
    select: (workspace) => {
      if (!workspace.$isLoaded) return null;
      const edits = workspace.tags.$jazz.getEdits() as Record<string, { all: unknown[] } | undefined>;
      return Object.keys(edits).reduce((sum, key) => sum + (edits[key]?.all.length ?? 0), 0);
    },
  });
}

/** The tag picker; creates a tag from the search text on request. */
export function TagSelector({
  onSelect,
  selectedTags,
  children,
}: {
  onSelect: (tagId: string) => void;
  selectedTags: readonly string[];
  children: ReactNode;
}) {
  const tags = useWorkspaceTags();
  const actions = useWorkspaceActions();
  // tags of one name that members made apart are merged whenever the tags are written (only one of
  // them can hold the name's key, so the others would be missing from every list of tags)
  const writes = useTagWrites();
  useRepairedLinks(writes === null ? null : String(writes), (a) => a.repairTags());
  const entries: SelectorEntry[] | null =
    tags && actions ? tags.map(({ id, keywords }) => ({ id, keywords, content: <DisplayTagNameBadgeOnList tagId={id} /> })) : null;
  return (
    <ObjectSelector
      entries={entries}
      selected={selectedTags}
      onSelect={(id) => onSelect(id)}
      placeholder="Search or create tags..."
      itemName="tag"
      create={{
        label: (text) => (text.trim() === "" ? "Write to create tag" : `Create tag "${text}"`),
        run: (text) => {
          if (!actions) throw new Error("The workspace is still loading");
          return actions.createNewTag({ name: text });
        },
        // A name a live tag already has gives that tag back; when it is already selected, the pick
        // must not unselect it.
        skipIf: (id) => selectedTags.includes(id),
      }}
    >
      {children}
    </ObjectSelector>
  );
}
