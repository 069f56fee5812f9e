import { Entry, QuendelWorkspace } from "@quendelworth/jazz-schema";
import { toError } from "@quendelworth/utils";
import { useNavigate } from "@tanstack/react-router";
import { useCoState } from "jazz-tools/react";
import { ClipboardCopy, Download, Ellipsis, Trash2 } from "lucide-react";
import { useState } from "react";
import { ObjectDeleteDialog } from "@/components/objects/object-detail-dialog";
import { Button } from "@/components/ui/button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/components/ui/dropdown-menu";
import { downloadFile } from "@/lib/download";
import { useSyncAccount } from "@/lib/workspace/account";
import type { WorkspaceSearchParams } from "@/lib/workspace/search-params";
import { logError, reportErrorToUser } from "@/logging";
import { useCurrentWorkspaceId, useNotePreview, useWorkspaceActions } from "@/state";
import { loadNoteExport } from "./note-export";

/** Writes the note as markdown into the Downloads folder; a failed write is shown, never taken for success. */
export async function downloadNote(entryId: string): Promise<void> {
  const { fileName, markdown } = await loadNoteExport(entryId);
  await downloadFile({ fileName, content: new Blob([markdown], { type: "text/markdown" }) });
}

/** Tells the person why the note was not saved, in the file system's own words. */
const downloadFailed = (error: unknown) =>
  reportErrorToUser(`The note could not be saved to Downloads: ${toError(error).message}`)(error);

/** Puts the note as markdown on the clipboard; the write starts within the click, as web views require. */
export async function copyNote(entryId: string): Promise<void> {
  const text = loadNoteExport(entryId).then(({ markdown }) => markdown);
  if (typeof ClipboardItem !== "undefined" && navigator.clipboard.write) {
    const blob = text.then((markdown) => new Blob([markdown], { type: "text/plain" }));
    await navigator.clipboard.write([new ClipboardItem({ "text/plain": blob })]);
    return;
  }
  await navigator.clipboard.writeText(await text);
}

/** The note's menu: copy or download as markdown, delete. */
export function EntrySettingsDropdown({ entryId }: { entryId: string }) {
  const loaded = useCoState(Entry, entryId, { select: (entry) => entry.$isLoaded });
  const [deleteOpen, setDeleteOpen] = useState(false);
  if (!loaded) return null;
  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size="xs" aria-label="Note menu">
            <Ellipsis className="h-4 w-4" />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          <DropdownMenuItem onSelect={() => void copyNote(entryId).catch(logError("Failed to copy note"))}>
            <ClipboardCopy className="h-4 w-4" /> Copy as markdown
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={() => void downloadNote(entryId).catch(downloadFailed)}>
            <Download className="h-4 w-4" /> Download note
          </DropdownMenuItem>
          <DropdownMenuItem className="text-destructive focus:bg-destructive focus:text-destructive-foreground" onSelect={() => setDeleteOpen(true)}>
            <Trash2 className="h-4 w-4" /> Delete note
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <EntryDeleteDialog entryId={entryId} open={deleteOpen} setOpen={setDeleteOpen} />
    </>
  );
}

/** The confirmation; "Continue" deletes the note and opens the newest remaining one, or a new empty note. */
export function EntryDeleteDialog({ entryId, open, setOpen }: { entryId: string; open: boolean; setOpen: (open: boolean) => void }) {
  const actions = useWorkspaceActions();
  const account = useSyncAccount();
  const workspaceId = useCurrentWorkspaceId();
  const navigate = useNavigate();
  const [title] = useNotePreview(entryId);
  if (!actions || !account) return null;
  const confirm = async () => {
    await actions.deleteNote({ noteId: entryId });
    const workspace = await QuendelWorkspace.load(workspaceId, { loadAs: account, resolve: { notes: true } });
    if (!workspace.$isLoaded) throw new Error("InvalidState: no ws");
    const next = [...workspace.notes].find((note) => note && note.$jazz.id !== entryId)?.$jazz.id ?? actions.newNote({}).$jazz.id;
    await navigate({ to: "/app/$workspaceId/$entryId", params: { workspaceId, entryId: next }, search: (prev: WorkspaceSearchParams) => prev });
  };
  return (
    <ObjectDeleteDialog
      open={open}
      setOpen={setOpen}
      what="the note "
      name={title ?? ""}
      onDelete={() => confirm().catch(logError("Failed to delete note"))}
    />
  );
}
