import { workspaceItems } from "@quendelworth/shared-model";
import { Collection, QuendelWorkspace, readNamed } from "@quendelworth/jazz-schema";
import { Link, useParams } from "@tanstack/react-router";
import { useCoState } from "jazz-tools/react";
import { ChevronDown, ChevronRight, Info, Plus, StickyNote } from "lucide-react";
import { useState, type ReactNode } from "react";
import { liveNotesNewestFirst } from "@/components/objects/note-card";
import { NoteSelector } from "@/components/objects/note-selector";
import { ItemErrorBoundary } from "@/components/feedback";
import { Button } from "@/components/ui/button";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "@/components/ui/collapsible";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, DialogTrigger } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { ScrollArea } from "@/components/ui/scroll-area";
import { cn } from "@/lib/utils";
import { useWorkspaceSearchChange } from "@/lib/workspace/dialog-search";
import { changeSearch, type WorkspaceSearchParams } from "@/lib/workspace/search-params";
import { useCurrentWorkspaceId, useNotePreview, useWorkspaceActions } from "@/state";
import { topLevelCollections, type CollectionLink } from "./collection-tree";

const sameIds = (a: string[] | null, b: string[] | null) => a === b || (!!a && !!b && a.join() === b.join());

/** The side menu's "Collections" tab: the tree of the workspace's collections. */
export function NotesCollectionsContainer() {
  const workspaceId = useCurrentWorkspaceId();
  const roots = useCoState(QuendelWorkspace, workspaceId, {
    resolve: { collections: { $each: { $onError: "catch" } } },
    select: (workspace) => {
      if (!workspace.$isLoaded) return null;
      const links = workspaceItems(workspace, [...workspace.collections]).flatMap((c): CollectionLink[] =>
        c?.$isLoaded && !readNamed(c).deleted ? [{ id: c.$jazz.id, parentId: c.$jazz.raw.get("parentCollection") as string | undefined }] : [],
      );
      return topLevelCollections(links);
    },
    equalityFn: sameIds,
  });
  if (!roots) return <div className="p-2 text-sm">Loading...</div>;
  return (
    <div className="flex h-full min-h-0 flex-col gap-2 p-2">
      <div className="flex items-center justify-between">
        <h2 className="font-semibold">Collections</h2>
        <NewCollectionDialog parentCollection={null}>
          <Button variant="outline" size="sm" aria-label="New Collection">
            <Plus className="h-4 w-4" />
          </Button>
        </NewCollectionDialog>
      </div>
      {roots.length === 0 ? (
        <p className="text-sm text-muted-foreground">No collections yet</p>
      ) : (
        <ScrollArea className="min-h-0 flex-1">
          <div className="flex flex-col gap-1">
            {roots.map((id) => (
              <ItemErrorBoundary key={id} what="collection">
                <DisplayCollectionOnList collectionId={id} />
              </ItemErrorBoundary>
            ))}
          </div>
        </ScrollArea>
      )}
    </div>
  );
}

/** One node: its name, the info button, and while expanded the note picker, sub-collections and notes. */
export function DisplayCollectionOnList({ collectionId, ancestors = [] }: { collectionId: string; ancestors?: readonly string[] }) {
  const collection = useCoState(Collection, collectionId, {
    resolve: { childCollections: { $each: { $onError: "catch" } }, entries: { $each: { $onError: "catch" } } },
  });
  const actions = useWorkspaceActions();
  const { change } = useWorkspaceSearchChange();
  const [expanded, setExpanded] = useState(false);
  if (!collection.$isLoaded || !actions) return null;
  // a collection never shows inside itself, whatever its parents say
  const path = [...ancestors, collectionId];
  const children = [...collection.childCollections].flatMap((c) => (c?.$isLoaded && !readNamed(c).deleted && !path.includes(c.$jazz.id) ? [c.$jazz.id] : []));
  const filed = liveNotesNewestFirst(collection.entries).reverse();
  const Chevron = expanded ? ChevronDown : ChevronRight;
  const toggleNote = (entryId: string) =>
    void (filed.includes(entryId)
      ? actions.removeCollectionFromEntry({ collectionId, entryId })
      : actions.addCollectionToEntry({ collectionId, entryId }));
  return (
    <Collapsible open={expanded} onOpenChange={setExpanded} data-collection-node={collectionId}>
      <div className="flex items-center gap-1">
        <CollapsibleTrigger className="flex min-w-0 flex-1 items-center gap-1 rounded px-1 py-0.5 text-left text-sm hover:bg-accent">
          <Chevron className="h-4 w-4 shrink-0" />
          <span className="truncate">{readNamed(collection).name}</span>
        </CollapsibleTrigger>
        <Button
          variant="ghost"
          size="xs"
          aria-label="Collection details"
          onClick={() => change((prev) => changeSearch(prev, { collectionId }))}
        >
          <Info className="h-3 w-3" />
        </Button>
      </div>
      {expanded && (
        <CollapsibleContent className="ml-4 flex flex-col gap-1 border-l pl-2">
          <NoteSelector selectedNotes={filed} onSelect={toggleNote}>
            <Button variant="outline" size="xs" className="self-start">
              Add note
            </Button>
          </NoteSelector>
          {children.length === 0 && filed.length === 0 ? (
            <p className="text-center text-sm text-muted-foreground">This collection is empty.</p>
          ) : (
            <>
              {children.map((id) => (
                <DisplayCollectionOnList key={id} collectionId={id} ancestors={path} />
              ))}
              {filed.map((id) => (
                <EntryOnCollectionList key={id} entryId={id} />
              ))}
            </>
          )}
        </CollapsibleContent>
      )}
    </Collapsible>
  );
}

/** A filed note: a link to it that puts the focus on the note; the open note is highlighted. */
export function EntryOnCollectionList({ entryId }: { entryId: string }) {
  const [title] = useNotePreview(entryId);
  const workspaceId = useCurrentWorkspaceId();
  const params = useParams({ strict: false }) as { entryId?: string };
  if (!title) return <div className="px-1 text-sm text-muted-foreground">Loading...</div>;
  return (
    <Link
      to="/app/$workspaceId/$entryId"
      params={{ workspaceId, entryId }}
      search={((prev: WorkspaceSearchParams) => changeSearch(prev, { focus: "note" })) as never}
      className={cn("flex items-center gap-1 rounded px-1 py-0.5 text-sm hover:bg-accent", params.entryId === entryId && "bg-muted font-medium")}
    >
      <StickyNote className="h-3 w-3 shrink-0" />
      <span className="truncate">{title}</span>
    </Link>
  );
}

/** Creates a collection with the typed name (as typed; empty is allowed); the name survives closing. */
export function NewCollectionDialog({
  parentCollection,
  children,
  onCreate,
}: {
  parentCollection: string | null;
  children: ReactNode;
  onCreate?: (collectionId: string) => void;
}) {
  const actions = useWorkspaceActions();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const create = async () => {
    if (!actions) return;
    const id = await actions.createNewCollection({ name, parentCollectionId: parentCollection });
    onCreate?.(id);
    setName("");
    setOpen(false);
  };
  return (
    <Dialog open={open} onOpenChange={setOpen}>
      <DialogTrigger asChild>{children}</DialogTrigger>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>New Collection</DialogTitle>
          <DialogDescription>Create a new collection.</DialogDescription>
        </DialogHeader>
        <Input placeholder="New collection" value={name} onChange={(event) => setName(event.target.value)} />
        <DialogFooter>
          <Button variant="outline" onClick={() => setOpen(false)}>
            Cancel
          </Button>
          <Button onClick={() => void create()}>
            <Plus className="h-4 w-4" /> Create collection
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
