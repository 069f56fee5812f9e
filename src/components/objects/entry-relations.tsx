import { Entry } from "@quendelworth/jazz-schema";
import { localDay } from "@quendelworth/utils";
import type { WorkspaceActions } from "@quendelworth/shared-model";
import { useCoState } from "jazz-tools/react";
import { Plus } from "lucide-react";
import { useState } from "react";
import { CollectionSelector } from "./collection-selector";
import { DisplayCollectionNameBadge } from "./collection-badge";
import { DisplayQuestNameBadge } from "./quest-badge";
import { QuestSelector } from "./quest-selector";
import { DisplayTagNameBadge } from "./tag-badge";
import { TagSelector } from "./tag-selector";
import { useRepairedLinks } from "./repaired-links";
import { ItemErrorBoundary } from "@/components/feedback";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";
import { reportErrorToUser } from "@/logging";
import { useNoteTimestamps, useWorkspaceActions } from "@/state";

type Kind = "tag" | "collection" | "quest";

/** How each relation is linked and unlinked, and what a failure says. */
const RELATIONS: Record<
  Kind,
  {
    link: (a: WorkspaceActions, id: string, entryId: string) => Promise<unknown>;
    unlink: (a: WorkspaceActions, id: string, entryId: string) => Promise<unknown>;
    linkFailure: string;
    unlinkFailure: string;
  }
> = {
  tag: {
    link: (a, tagId, entryId) => a.addTagToEntry({ tagId, entryId }),
    unlink: (a, tagId, entryId) => a.removeTagFromEntry({ tagId, entryId }),
    linkFailure: "Failed to add tag",
    unlinkFailure: "Failed to remove tag",
  },
  collection: {
    link: (a, collectionId, entryId) => a.addCollectionToEntry({ collectionId, entryId }),
    unlink: (a, collectionId, entryId) => a.removeCollectionFromEntry({ collectionId, entryId }),
    linkFailure: "Failed to add Note to collection",
    unlinkFailure: "Failed to remove Note from collection",
  },
  quest: {
    link: (a, questId, entryId) => a.addQuestToEntry({ questId, entryId }),
    unlink: (a, questId, entryId) => a.removeQuestFromEntry({ questId, entryId }),
    linkFailure: "Failed to add Note to Todo Item",
    unlinkFailure: "Failed to remove Note from Todo Item",
  },
};

type Linked = { tags: string[]; collections: string[]; quests: string[] };
const sameLinked = (a: Linked | null, b: Linked | null) =>
  a === b || (!!a && !!b && (["tags", "collections", "quests"] as const).every((k) => a[k].join() === b[k].join()));

/** The ids a note links, in link order; null until the note and its lists are read. */
function useLinked(entryId: string): Linked | null {
  return useCoState(Entry, entryId, {
    resolve: { tags: true, collections: true, quests: true },
    select: (entry) => {
      if (!entry.$isLoaded) return null;
      const ids = (list: Iterable<{ $jazz: { id: string } } | null | undefined>) => [...list].flatMap((item) => (item ? [item.$jazz.id] : []));
      return { tags: ids(entry.tags), collections: ids(entry.collections), quests: ids(entry.quests) };
    },
    equalityFn: sameLinked,
  });
}

/** Links or unlinks through the action layer; a failure shows its toast. */
function useRelationChange(entryId: string) {
  const actions = useWorkspaceActions();
  if (!actions) return null;
  return {
    unlink: (kind: Kind, id: string) => void RELATIONS[kind].unlink(actions, id, entryId).catch(reportErrorToUser(RELATIONS[kind].unlinkFailure)),
    toggle: (kind: Kind, id: string, linked: readonly string[]) => {
      const relation = RELATIONS[kind];
      if (linked.includes(id)) void relation.unlink(actions, id, entryId).catch(reportErrorToUser(relation.unlinkFailure));
      else void relation.link(actions, id, entryId).catch(reportErrorToUser(relation.linkFailure));
    },
  };
}

/** The badges of a note's tags, collections and todo items; each badge's "x" unlinks it. */
export function EntryDetailsDisplay({ entryId }: { entryId: string }) {
  const linked = useLinked(entryId);
  const change = useRelationChange(entryId);
  useRepairedLinks(linked && [linked.tags, linked.collections, linked.quests].join("|"), (actions) => actions.repairNote(entryId));
  if (!linked || !change) return null;
  return (
    <div className="flex flex-wrap items-center gap-1" data-testid="note-relations">
      {linked.tags.map((id) => (
        <ItemErrorBoundary key={id} what="tag" inline>
          <DisplayTagNameBadge tagId={id} onDelete={() => change.unlink("tag", id)} />
        </ItemErrorBoundary>
      ))}
      {linked.collections.map((id) => (
        <ItemErrorBoundary key={id} what="collection" inline>
          <DisplayCollectionNameBadge collectionId={id} onDelete={() => change.unlink("collection", id)} />
        </ItemErrorBoundary>
      ))}
      {linked.quests.map((id) => (
        <ItemErrorBoundary key={id} what="Todo Item" inline>
          <DisplayQuestNameBadge questId={id} onDelete={() => change.unlink("quest", id)} />
        </ItemErrorBoundary>
      ))}
    </div>
  );
}

/** The "+" that opens, while hovered, the three pickers; a pick unlinks what the note links, else links it. */
export function EntryDetailsActions({ entryId }: { entryId: string }) {
  const linked = useLinked(entryId);
  const change = useRelationChange(entryId);
  const [expanded, setExpanded] = useState(false);
  if (!linked || !change) return null;
  return (
    <div
      className="flex items-center gap-1"
      onPointerEnter={() => setExpanded(true)}
      onPointerLeave={() => setExpanded(false)}
      onFocus={() => setExpanded(true)}
    >
      <Button variant="ghost" size="xs" aria-label="Add relation" onClick={() => setExpanded((open) => !open)}>
        <Plus className="h-3 w-3" />
      </Button>
      <div
        data-expanded={expanded}
        className={cn(
          "flex items-center gap-1 transition-all duration-200 ease-out",
          expanded ? "pointer-events-auto translate-x-0 opacity-100" : "pointer-events-none -translate-x-[10px] opacity-0",
        )}
      >
        <TagSelector selectedTags={linked.tags} onSelect={(id) => change.toggle("tag", id, linked.tags)}>
          <Button variant="outline" size="xs">
            Add tag
          </Button>
        </TagSelector>
        <CollectionSelector selectedCollections={linked.collections} onSelect={(id) => change.toggle("collection", id, linked.collections)}>
          <Button variant="outline" size="xs">
            Add to Collection
          </Button>
        </CollectionSelector>
        <QuestSelector selectedQuests={linked.quests} onSelect={(id) => change.toggle("quest", id, linked.quests)}>
          <Button variant="outline" size="xs">
            Add to Todo Item
          </Button>
        </QuestSelector>
      </div>
    </div>
  );
}

export function EntryRelations({ entryId }: { entryId: string }) {
  return (
    <div className="flex flex-col gap-1">
      <EntryDetailsDisplay entryId={entryId} />
      <EntryDetailsActions entryId={entryId} />
    </div>
  );
}

/** "Last edit" and the local date of the text's last change; nothing while it is unknown. */
export function EntryTimestamps({ entryId }: { entryId: string }) {
  const [, updatedAt] = useNoteTimestamps(entryId);
  if (updatedAt === null) return null;
  return (
    <div className="text-right text-xs text-muted-foreground">
      Last edit {localDay(updatedAt)}
    </div>
  );
}

export function EntryDetailsContainer({ entryId }: { entryId: string }) {
  return (
    <div className="flex flex-col gap-1 px-4 py-2" data-testid="note-details">
      <EntryRelations entryId={entryId} />
      <EntryTimestamps entryId={entryId} />
    </div>
  );
}
