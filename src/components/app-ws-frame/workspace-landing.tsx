import { Entry, readNote } from "@quendelworth/jazz-schema";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { useEffect, useMemo } from "react";
import { FullContentLoading } from "@/components/feedback";
import { useStartMark } from "@/lib/start-marks";
import { type SyncAccount, useSyncAccount } from "@/lib/workspace/account";
import { landingNoteId } from "@/lib/workspace/landing";
import { logger } from "@/logging";
import { useCurrentUser } from "@/state";

export const LANDING_FRESH_MS = 30_000;

/** Whether the note is marked deleted; a note that cannot be read is left to the note pane to say so. */
async function isDeleted(noteId: string, account: SyncAccount | null): Promise<boolean> {
  if (!account) return false;
  const note = await Entry.load(noteId, { loadAs: account }).catch(() => null);
  return !!note?.$isLoaded && readNote(note).deleted;
}

/** Picks the note to open in a workspace (the person's newest, or a new introduction note) and goes there. */
export function WorkspaceLanding({ workspaceId }: { workspaceId: string }) {
  const user = useCurrentUser();
  const account = useSyncAccount();
  const navigate = useNavigate();
  const log = useMemo(() => logger().with({ workspaceId, clerkUserId: user.id }), [workspaceId, user.id]);
  const queryClient = useQueryClient();
  const queryKey = useMemo(() => ["workspace-index-load", workspaceId], [workspaceId]);
  const query = useQuery({
    queryKey,
    queryFn: () => {
      if (!account) throw new Error("User not found");
      return landingNoteId({ loadAs: account, clerkUserId: user.id, workspaceId });
    },
    staleTime: LANDING_FRESH_MS,
    enabled: account !== null,
  });

  const noteId = query.data;
  useStartMark("landing");
  useStartMark("landing-note", noteId !== undefined);
  useEffect(() => {
    if (noteId === undefined) return;
    if (noteId === null) {
      log.error("User does not have access to workspace, or could not load workspace");
      void navigate({ to: "/app/mgmt/workspace-select" });
      return;
    }
    let live = true;
    // a kept answer may name a note deleted since: then the answer is asked anew
    void isDeleted(noteId, account).then((deleted) => {
      if (!live) return;
      if (deleted) void queryClient.invalidateQueries({ queryKey, exact: true });
      else void navigate({ to: "/app/$workspaceId/$entryId", params: { workspaceId, entryId: noteId } });
    });
    return () => {
      live = false;
    };
  }, [noteId, log, navigate, workspaceId, account, queryClient, queryKey]);
  // a note is reused while fresh; "no access" is asked again at the next visit (a Select on the list)
  useEffect(
    () => () => {
      if (queryClient.getQueryData(queryKey) === null) queryClient.removeQueries({ queryKey, exact: true });
    },
    [queryClient, queryKey],
  );

  if (query.isError) {
    log.error("Error loading workspace", { error: query.error });
    throw query.error;
  }
  return <FullContentLoading>Loading notes...</FullContentLoading>;
}
