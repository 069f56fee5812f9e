import { QuendelWorkspace, readTag, readTexts } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import type { WorkspaceActions } from "@quendelworth/shared-model";
import { useEffect, type ReactNode } from "react";
import { ObjectSelector, type SelectorEntry } from "./object-selector";
import { logger } from "@/logging";
import { useCurrentWorkspaceId, useWorkspaceActions } from "@/state";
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
      return Object.values(workspace.tags).flatMap((tag) => {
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

/**
 * Merges tags of one name that members made apart (only one of them can hold the name's key, so the
 * others would be missing from every list of tags) whenever the workspace's tags are written.
 */
function useRepairedTags(actions: WorkspaceActions | undefined) {
  const writes = useTagWrites();
  useEffect(() => {
    if (!actions || writes === null) return;
    actions.repairTags().catch((error: unknown) => logger().warn("Could not merge the tags of one name", { error }));
  }, [actions, writes]);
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
  useRepairedTags(actions);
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
