import { workspaceItems } from "@quendelworth/shared-model";
import { Entry, QuendelWorkspace, readNote } from "@quendelworth/jazz-schema";
import { htmlToMd } from "@quendelworth/utils";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useNavigate, useParams, useSearch } from "@tanstack/react-router";
import { useCoState } from "jazz-tools/react";
import { useEffect, useMemo, useReducer, useState } from "react";
import { quendelMarkdownComponents } from "@/components/app-markdown";
import { Command, CommandEmpty, CommandInput, CommandItem, CommandList } from "@/components/ui/command";
import { focusWhenReady, noteEditorSelector, typeIntoNextNote } from "@/components/app-ws-layout/focus-when-ready";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { Markdown } from "@/components/ui/markdown";
import { useFocusReturn } from "@/components/ui/use-focus-return";
import { useSyncAccount, type SyncAccount } from "@/lib/workspace/account";
import { useQuickOpenParam } from "@/lib/workspace/dialog-search";
import { searchWriters, type WorkspaceSearchParams } from "@/lib/workspace/search-params";
import { logger } from "@/logging";
import { useCurrentWorkspaceId } from "@/state";
import { NoteIndex, NoteTextCache, type NoteSource, type TimingRecord } from "./fuzzy-index";

/** How long a built index is reused before an opening rebuilds it in the background. */
const INDEX_FRESH_MS = 10 * 1000;

const logTiming = (record: TimingRecord) => logger().info(record);

const indexKey = (workspaceId: string) => ["workspace-fuzzy-index", workspaceId];

/** The converted notes of the last few workspaces searched, kept between builds of their indexes. */
const KEPT_WORKSPACES = 4;
const noteTexts = new Map<string, NoteTextCache>();
function textsOf(workspaceId: string): NoteTextCache {
  const texts = noteTexts.get(workspaceId) ?? new NoteTextCache();
  noteTexts.delete(workspaceId);
  noteTexts.set(workspaceId, texts);
  if (noteTexts.size > KEPT_WORKSPACES) noteTexts.delete(noteTexts.keys().next().value!);
  return texts;
}

/** Every note of the workspace with its text, as the account; null when the workspace does not load. */
async function loadNoteSources(account: SyncAccount, workspaceId: string): Promise<NoteSource[] | null> {
  const workspace = await QuendelWorkspace.load(workspaceId, {
    loadAs: account,
    resolve: { notes: { $each: { text: true, $onError: "catch" } } },
  });
  if (!workspace.$isLoaded) return null;
  return workspaceItems(workspace, [...workspace.notes]).flatMap((note) =>
    note?.$isLoaded ? [{ id: note.$jazz.id, deleted: readNote(note).deleted, updatedAt: note.text.$jazz.lastUpdatedAt, html: () => note.text.toString() }] : [],
  );
}

/**
 * Builds the quick-open index of a workspace's notes, timing each phase. An earlier index of the workspace
 * (`previous`) is brought up to date instead; only notes changed since their last conversion are converted.
 */
export const buildFuzzySearch = (account: SyncAccount, previous?: NoteIndex) => async (workspaceId: string) => {
  const start = performance.now();
  const sources = await loadNoteSources(account, workspaceId);
  logTiming({ opKind: "fuzzy-index-load-ws", duration: performance.now() - start, success: sources !== null, qw_log_metric: true });
  if (!sources) throw new Error("Workspace not found");
  if (previous) {
    previous.refresh(sources);
    return previous;
  }
  return new NoteIndex(sources, logTiming, textsOf(workspaceId));
};

/** The quick-open dialog; open exactly while `searchModal` is "open". */
export function OpenNoteDialog() {
  const { open, close } = useQuickOpenParam();
  const focusReturn = useFocusReturn(open);
  return (
    <Dialog open={open} onOpenChange={(next) => !next && close()}>
      <DialogContent
        className="flex h-[40rem] max-h-[calc(100vh-4rem)] w-[40rem] max-w-[calc(100vw-4rem)] flex-col overflow-hidden rounded-lg p-0 sm:max-w-[calc(100vw-4rem)]"
        onCloseAutoFocus={focusReturn.onCloseAutoFocus}
      >
        <DialogTitle className="sr-only">Open note</DialogTitle>
        <DialogDescription className="sr-only">Use fuzzy search to find notes</DialogDescription>
        <NoteFuzzySearch onChoose={focusReturn.forget} />
      </DialogContent>
    </Dialog>
  );
}

function useNoteIndex() {
  const account = useSyncAccount();
  const workspaceId = useCurrentWorkspaceId();
  const [version, changed] = useReducer((n: number) => n + 1, 0);
  const client = useQueryClient();
  const query = useQuery({
    queryKey: indexKey(workspaceId),
    enabled: account !== null,
    queryFn: () => buildFuzzySearch(account!, client.getQueryData<NoteIndex>(indexKey(workspaceId)))(workspaceId),
    staleTime: INDEX_FRESH_MS,
    refetchOnWindowFocus: false,
  });
  useEffect(() => {
    if (query.isError) logger().error("Failed to create fuzzy searcher", { error: query.error, workspaceId });
  }, [query.isError, query.error, workspaceId]);
  // A reused index misses what changed since it was built: bring it up to date once per opening.
  const index = query.data;
  useEffect(() => {
    if (!index || !account) return;
    let live = true;
    loadNoteSources(account, workspaceId)
      .then((sources) => {
        if (live && sources && index.refresh(sources)) changed();
      })
      .catch((error: unknown) => logger().warn("Could not refresh the search index", { error }));
    return () => {
      live = false;
    };
  }, [index, account, workspaceId]);
  return { query, version };
}

/** The search field, the results and the highlighted note's preview; `onChoose` hears a note chosen. */
export function NoteFuzzySearch({ onChoose }: { onChoose?: () => void } = {}) {
  const { query, version } = useNoteIndex();
  const navigate = useNavigate();
  const workspaceId = useCurrentWorkspaceId();
  const openEntryId = (useParams({ strict: false }) as { entryId?: string }).entryId;
  const search = useSearch({ from: "/app/$workspaceId" }) as WorkspaceSearchParams;
  const [text, setText] = useState("");
  const [highlighted, setHighlighted] = useState("");
  // a reused index changes in place: `version` counts its refreshes here, `dataUpdatedAt` its rebuilds
  const results = useMemo(() => query.data?.search(text) ?? null, [query.data, query.dataUpdatedAt, version, text]);
  const choose = (entryId: string) => {
    onChoose?.();
    // what is typed right after the choice goes into the note, not into the closing search field
    typeIntoNextNote();
    // the note open already takes the keyboard once the dialog has gone (another one does as it opens)
    if (entryId === openEntryId && (search.focus ?? "note") === "note") {
      focusWhenReady(() => document.querySelector<HTMLElement>(noteEditorSelector(entryId)));
    }
    void navigate({
      to: "/app/$workspaceId/$entryId",
      params: { workspaceId, entryId },
      search: (prev: WorkspaceSearchParams) => searchWriters.closeSearch(prev),
    });
  };
  return (
    <Command shouldFilter={false} value={highlighted} onValueChange={setHighlighted} className="h-full">
      <CommandInput placeholder="Select note" value={text} onValueChange={setText} className="h-12" />
      <div className="flex min-h-0 flex-1">
        <CommandList className="h-full max-h-none w-1/2 shrink-0 overflow-y-auto border-r">
          {query.isError ? (
            <div className="p-4 text-sm text-destructive">Failed to build search index</div>
          ) : !results ? (
            <div className="p-4 text-sm text-muted-foreground">Loading...</div>
          ) : (
            <>
              <CommandEmpty>{`No results found for "${text}".`}</CommandEmpty>
              {results.map((entity) => (
                <CommandItem key={entity.id} value={entity.id} onSelect={() => choose(entity.id)}>
                  <span className="truncate">{entity.title}</span>
                </CommandItem>
              ))}
            </>
          )}
        </CommandList>
        <div className="min-w-0 flex-1 overflow-y-auto p-3" data-testid="note-preview">
          {highlighted && results?.some((entity) => entity.id === highlighted) && <NotePreview noteId={highlighted} />}
        </div>
      </div>
    </Command>
  );
}

/** The note's current text, drawn as markdown. */
export function NotePreview({ noteId }: { noteId: string }) {
  const html = useCoState(Entry, noteId, {
    resolve: { text: true },
    select: (entry) => (entry.$isLoaded ? entry.text.toString() : null),
  });
  const markdown = useMemo(() => (html === null ? null : htmlToMd(html)), [html]);
  if (markdown === null) return null;
  return <Markdown className="prose-sm dark:prose-invert" components={quendelMarkdownComponents}>{markdown}</Markdown>;
}
