import { workspaceItems } from "@quendelworth/shared-model";
import { QuendelWorkspace, readNamed } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import type { ReactNode } from "react";
import { ObjectSelector, sameRecords, type SelectorEntry } from "./object-selector";
import { useCurrentWorkspaceId, useWorkspaceActions } from "@/state";
import { DisplayCollectionNameBadgeOnList } from "./collection-badge";

/** The picker of the workspace's collections, nested ones included; creates a top-level one on request. */
export function CollectionSelector({
  onSelect,
  selectedCollections,
  children,
}: {
  onSelect: (collectionId: string) => void;
  selectedCollections: readonly string[];
  children: ReactNode;
}) {
  const workspaceId = useCurrentWorkspaceId();
  const actions = useWorkspaceActions();
  const collections = useCoState(QuendelWorkspace, workspaceId, {
    resolve: { collections: { $each: { $onError: "catch" } } },
    select: (w) =>
      w.$isLoaded
        ? workspaceItems(w, [...w.collections]).flatMap((c) => {
            if (!c?.$isLoaded) return [];
            const { name, deleted } = readNamed(c);
            return deleted ? [] : [{ id: c.$jazz.id, name }];
          })
        : null,
    equalityFn: sameRecords,
  });
  const entries: SelectorEntry[] | null =
    collections && actions
      ? collections.map(({ id, name }) => ({ id, keywords: [name], content: <DisplayCollectionNameBadgeOnList collectionId={id} /> }))
      : null;
  return (
    <ObjectSelector
      entries={entries}
      selected={selectedCollections}
      onSelect={onSelect}
      placeholder="Search or create collections..."
      itemName="collection"
      create={{
        label: (text) => `Create collection "${text}"`,
        failureMessage: "Failed to create collection",
        run: (text) => {
          if (!actions) throw new Error("The workspace is still loading");
          return actions.createNewCollection({ name: text, parentCollectionId: null });
        },
      }}
    >
      {children}
    </ObjectSelector>
  );
}
