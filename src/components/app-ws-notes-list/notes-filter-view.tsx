import { Entry, QuendelWorkspace, readNote as noteFields } from "@quendelworth/jazz-schema";
import { localDay } from "@quendelworth/utils";
import { Link, useParams } from "@tanstack/react-router";
import type { co, MaybeLoaded } from "jazz-tools";
import { useCoState, useCoStates } from "jazz-tools/react";
import { Tags, Users, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { inWorkspace, ownerGroupOf } from "@quendelworth/shared-model";
import { EntryDetailsDisplay } from "@/components/objects/entry-relations";
import { TagSelector } from "@/components/objects/tag-selector";
import { useListedMembers, WorkspaceMemberSelector } from "@/components/app-ws-members/workspace-member-dialog";
import { VirtualRows } from "@/components/objects/virtual-rows";
import { Button } from "@/components/ui/button";
import { useStartMark } from "@/lib/start-marks";
import { cn } from "@/lib/utils";
import { searchWriters, type WorkspaceSearchParams } from "@/lib/workspace/search-params";
import { useCurrentUser, useCurrentWorkspaceId, useNotePreview, useNoteTimestamps } from "@/state";
import { filterNotes, isFilterEmpty, toggleId, useNoteFilter, type FilterableNote } from "./filter-store";

/** A note as the filter sees it; "loading" while it loads, null when it cannot be read. */
type NoteOnList = FilterableNote | "loading" | null;

const sameNote = (a: NoteOnList, b: NoteOnList) =>
  a === b ||
  (typeof a === "object" &&
    typeof b === "object" &&
    !!a &&
    !!b &&
    a.id === b.id &&
    a.creatorClerkUserId === b.creatorClerkUserId &&
    a.tagIds.join() === b.tagIds.join());

const sameIds = (a: string[] | null, b: string[] | null) => a === b || (!!a && !!b && a.length === b.length && a.every((id, i) => id === b[i]));
const NO_IDS: string[] = [];

/** The workspace's group: a note in its list counts only when that group owns it. */
function useWorkspaceGroup(workspaceId: string): string | null {
  return useCoState(QuendelWorkspace, workspaceId, { select: (workspace) => (workspace.$isLoaded ? ownerGroupOf(workspace) : null) });
}

/** The ids in the workspace's list of notes, newest first; null while the list loads. */
function useNoteIds(workspaceId: string): string[] | null {
  return useCoState(QuendelWorkspace, workspaceId, {
    resolve: { notes: true },
    select: (workspace) => (workspace.$isLoaded ? [...workspace.notes.$jazz.refs].flatMap((ref) => (ref ? [ref.id] : [])) : null),
    equalityFn: sameIds,
  });
}

/** How the filter reads a loaded note (its tags only when `withTags`); a note not of the workspace's group is none. */
const readNote =
  (withTags: boolean, group: string | null) =>
  (note: MaybeLoaded<co.loaded<typeof Entry>>): NoteOnList => {
    if (!note.$isLoaded) return note.$jazz.loadingState === "loading" ? "loading" : null;
    if (!inWorkspace(group, note)) return null;
    const tags = withTags && note.tags?.$isLoaded ? note.tags.flatMap((tag) => (tag ? [tag.$jazz.id] : [])) : [];
    return { id: note.$jazz.id, creatorClerkUserId: noteFields(note).creatorClerkUserId, tagIds: tags };
  };

/** Notes read ahead of the last row drawn, so a scroll finds its rows ready. */
const READ_AHEAD = 30;

/** The notes of a list as far as the filter has read them, and those not read yet (in order). */
export type FilteredNotes = { ids: string[]; unread: string[] };

/**
 * The ids of the workspace's notes that pass the filter, newest first, as far as they have been read,
 * and the ids after them not read yet. Notes are read in order only as far as `wanted` passing ones
 * (plus some ahead) need: the first rows of a long journal show without loading all of its notes,
 * and scrolling on reads on. Each note's tag list loads only while a tag filter asks for it.
 */
export function useFilteredNoteIds(wanted = READ_AHEAD): FilteredNotes {
  const workspaceId = useCurrentWorkspaceId();
  const user = useCurrentUser();
  const filter = useNoteFilter();
  const withTags = filter.tagIds !== null;
  const listed = useNoteIds(workspaceId);
  const all = listed ?? NO_IDS;
  useStartMark("note-ids", listed !== null);
  const [limit, setLimit] = useState(READ_AHEAD);
  const ids = useMemo(() => all.slice(0, limit), [all, limit]);
  const toNote = readNote(withTags, useWorkspaceGroup(workspaceId));
  const tagged = useCoStates(Entry, withTags ? ids : NO_IDS, { resolve: { tags: true }, select: toNote, equalityFn: sameNote });
  const plain = useCoStates(Entry, withTags ? NO_IDS : ids, { select: toNote, equalityFn: sameNote });
  const notes = withTags ? tagged : plain;
  const result = useMemo(() => {
    const loaded: FilterableNote[] = [];
    let read = 0;
    for (const note of notes) {
      if (note === "loading") break;
      read++;
      if (note) loaded.push(note);
    }
    return { ids: filterNotes(loaded, filter, user.id), unread: all.slice(read), read };
  }, [notes, filter, user.id, all]);
  // read on while every note asked for is read and fewer pass than are wanted; a step at a time,
  // so the rows drawn after a jump down do not wait behind the reads of every note above them
  const short = Math.min(wanted + READ_AHEAD - result.ids.length, 2 * READ_AHEAD);
  const more = result.read === ids.length && ids.length < all.length && short > 0;
  useEffect(() => {
    if (more) setLimit((at) => Math.max(at, ids.length + short));
  }, [more, ids.length, short]);
  useStartMark("notes-read", result.ids.length > 0);
  return useMemo(() => ({ ids: result.ids, unread: result.unread }), [result]);
}

/** A row with a one-line title, two lines of preview and a line of badges. */
const ROW_HEIGHT = 96;

/**
 * The filter bar and the filtered notes; only the rows on screen are drawn (and their notes loaded).
 * Notes not read yet stand as empty rows after the read ones, so the list is as long as it may be.
 */
export function NotesFilterView() {
  const [wanted, setWanted] = useState(READ_AHEAD);
  const { ids, unread } = useFilteredNoteIds(wanted);
  const keys = useMemo(() => (unread.length ? [...ids, ...unread] : ids), [ids, unread]);
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const onLastDrawn = useCallback((index: number) => setWanted((at) => Math.max(at, index + 1)), []);
  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex h-8 shrink-0 items-center gap-1 px-1">
        <NoteFilterDisplay />
      </div>
      <div ref={setScroller} className="min-h-0 flex-1 overflow-y-auto" data-testid="notes-list">
        {keys.length === 0 && <p className="py-4 text-center text-sm text-muted-foreground">No notes found.</p>}
        <VirtualRows
          keys={keys}
          scrollElement={scroller}
          estimateSize={ROW_HEIGHT}
          onLastDrawn={onLastDrawn}
          itemName="note"
          renderRow={(id, index) => (index < ids.length ? <DisplayNoteOnList entryId={id} /> : <UnreadNoteRow entryId={id} />)}
        />
      </div>
    </div>
  );
}

/**
 * A row on screen whose note the list has not read up to yet (after a jump down the list): it reads
 * its own note and draws it if it passes the filter, so the rows there show before every note above
 * them is read. Its place is the right one unless notes above it turn out not to pass.
 */
export function UnreadNoteRow({ entryId }: { entryId: string }) {
  const user = useCurrentUser();
  const filter = useNoteFilter();
  const withTags = filter.tagIds !== null;
  const options = { select: readNote(withTags, useWorkspaceGroup(useCurrentWorkspaceId())), equalityFn: sameNote };
  const tagged = useCoState(Entry, withTags ? entryId : undefined, { ...options, resolve: { tags: true } });
  const plain = useCoState(Entry, withTags ? undefined : entryId, options);
  const note = withTags ? tagged : plain;
  const passes = !!note && note !== "loading" && filterNotes([note], filter, user.id).length > 0;
  return passes ? <DisplayNoteOnList entryId={entryId} /> : <div style={{ height: ROW_HEIGHT }} />;
}

export function DisplayNoteOnList({ entryId }: { entryId: string }) {
  const workspaceId = useCurrentWorkspaceId();
  const { entryId: openId } = useParams({ strict: false }) as { entryId?: string };
  const [title, preview] = useNotePreview(entryId);
  const [createdAt] = useNoteTimestamps(entryId);
  // a row whose note is still loading keeps a row's room, so the list does not draw the rows after it
  useStartMark("notes-row", createdAt !== null && !!title);
  if (createdAt === null) return <div style={{ height: ROW_HEIGHT }} />;
  if (!title) return null;
  return (
    <div className="border-b border-dashed">
      <Link
        to="/app/$workspaceId/$entryId"
        params={{ workspaceId, entryId }}
        search={(prev: WorkspaceSearchParams) => searchWriters.openNote(prev)}
        onKeyDown={(event) => event.key === "Enter" && event.preventDefault()}
        className={cn("flex min-h-16 flex-col gap-1 px-2 py-1.5 hover:bg-primary/50", openId === entryId && "bg-primary/20")}
      >
        <span className="flex items-baseline gap-2">
          <span className="min-w-0 flex-1 truncate font-medium">{title}</span>
          <span className="shrink-0 text-xs text-muted-foreground">{localDay(createdAt)}</span>
        </span>
        <span className="line-clamp-2 text-sm text-muted-foreground">{preview}</span>
      </Link>
      <div className="px-2 pb-1">
        <EntryDetailsDisplay entryId={entryId} />
      </div>
    </div>
  );
}

export function NoteFilterDisplay() {
  const empty = useNoteFilter(isFilterEmpty);
  const reset = useNoteFilter((state) => state.reset);
  return (
    <>
      <TagFilterSet />
      <AccountFilterSet />
      {!empty && (
        <Button variant="ghost" size="sm" onClick={reset}>
          <X className="h-4 w-4" />
          Clear
        </Button>
      )}
    </>
  );
}

export function TagFilterSet() {
  const tagIds = useNoteFilter((state) => state.tagIds);
  return (
    <TagSelector selectedTags={tagIds ?? []} onSelect={(id) => useNoteFilter.setState((state) => ({ tagIds: toggleId(state.tagIds, id) }))}>
      <Button variant="ghost" size="sm">
        <Tags className="h-4 w-4" />
        {`Tag filter${tagIds ? ` (${tagIds.length})` : ""}`}
      </Button>
    </TagSelector>
  );
}

/** The member button's text for the selection. */
export const memberFilterLabel = (clerkUserIds: readonly string[] | null, memberCount: number) => {
  if (clerkUserIds === null) return "My notes";
  if (clerkUserIds.length === memberCount) return "All notes";
  return `User filter (${clerkUserIds.length})`;
};

export function AccountFilterSet() {
  const clerkUserIds = useNoteFilter((state) => state.clerkUserIds);
  const members = useListedMembers();
  return (
    <WorkspaceMemberSelector
      selectedClerkUserIds={clerkUserIds ?? []}
      onSelect={(id) => useNoteFilter.setState((state) => ({ clerkUserIds: toggleId(state.clerkUserIds, id) }))}
    >
      <Button variant="ghost" size="sm">
        <Users className="h-4 w-4" />
        {memberFilterLabel(clerkUserIds, members?.length ?? 0)}
      </Button>
    </WorkspaceMemberSelector>
  );
}
