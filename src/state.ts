import { useUser } from "@quendelworth/auth-client";
import { Entry, QuendelAccount, readNote } from "@quendelworth/jazz-schema";
import { workspaceActions, type WorkspaceActions } from "@quendelworth/shared-model";
import { htmlToMd, previewForMd, roundToHours, titleForMd } from "@quendelworth/utils";
import { useQuery } from "@tanstack/react-query";
import { useParams } from "@tanstack/react-router";
import type { co } from "jazz-tools";
import { useAccount, useCoState } from "jazz-tools/react";
import { useMemo } from "react";
import { useStartMark } from "@/lib/start-marks";
import { toggleMainWindow } from "@/lib/window";
import { loadWorkspaceLists } from "@/lib/workspace/load-workspace";
import { logger } from "@/logging";

export { toggleMainWindow };

// ---- window state ----

export { useCoreAppState } from "@/lib/window-state";

// ---- user and workspaces ----

/** The signed-in user; throws when nobody is signed in. */
export function useCurrentUser() {
  const { user } = useUser();
  if (!user) throw new Error("User not found");
  return user;
}

export type CurrentUser = ReturnType<typeof useCurrentUser>;

const rootResolve = { root: { workspaces: { $each: { $onError: "catch" } } } } as const;
export type LoadedUserRoot = co.loaded<typeof QuendelAccount, typeof rootResolve>["root"];

/** The account root with its workspaces loaded (a workspace that cannot load is an empty entry), or null. */
export function useLoadedUserRoot(): LoadedUserRoot | null {
  return useAccount(QuendelAccount, {
    resolve: rootResolve,
    select: (account) => (account.$isLoaded ? account.root : null),
  });
}

export { useLatestSelectedWorkspace } from "@/lib/latest-workspace";

/** The workspace of the current route; only valid below "/app/$workspaceId". */
export function useCurrentWorkspaceId(): string {
  return useParams({ from: "/app/$workspaceId" }).workspaceId;
}

// ---- workspace action layer ----

type LoadAs = co.loaded<typeof QuendelAccount>;

export async function loadWorkspaceActions({
  clerkUserId,
  workspaceId,
  loadAs,
}: {
  clerkUserId: string;
  workspaceId: string;
  loadAs: LoadAs;
}): Promise<WorkspaceActions> {
  const workspace = await loadWorkspaceLists(loadAs, workspaceId);
  if (!workspace.$isLoaded) throw new Error("Could not load workspace");
  return workspaceActions({ loadAs, clerkUserId, workspace });
}

/**
 * The cache key of a workspace's action layer. The layer writes as the account
 * that loaded it, so the key names the person too: another user (or the same
 * user with another sync account) never gets a cached layer of someone else.
 */
export const workspaceActionsKey = (workspaceId: string, clerkUserId: string, accountId: string | undefined) =>
  ["workspace-actions", workspaceId, clerkUserId, accountId ?? null] as const;

/** The current sync account, or null while it loads; changes only when the account does. */
function useSyncAccount(): LoadAs | null {
  return useAccount(QuendelAccount, {
    select: (account) => (account.$isLoaded ? account : null),
    equalityFn: (a, b) => a?.$jazz.id === b?.$jazz.id,
  });
}

/** The action layer of the current route's workspace, or undefined while it loads. */
export function useWorkspaceActions(): WorkspaceActions | undefined {
  const user = useCurrentUser();
  const workspaceId = useCurrentWorkspaceId();
  const account = useSyncAccount();
  const query = useQuery({
    queryKey: workspaceActionsKey(workspaceId, user.id, account?.$jazz.id),
    queryFn: () => {
      if (!account) throw new Error("User Account not found");
      return loadWorkspaceActions({ clerkUserId: user.id, workspaceId, loadAs: account });
    },
    enabled: account !== null,
    staleTime: "static",
  });
  useStartMark("workspace-actions", query.data !== undefined);
  if (query.isError) {
    logger().error("Failed to load workspace actions", { error: query.error });
    throw query.error;
  }
  return query.data;
}

// ---- note title, preview and timestamps ----

export const NOTE_PREVIEW_HEAD = 260;

/** [title, preview] from the head of a note's HTML; [null, null] when there is none. */
export function previewFromHead(head: string | null): [string, string] | [null, null] {
  if (!head) return [null, null];
  const markdown = htmlToMd(head);
  if (!markdown) return [null, null];
  return [titleForMd(markdown), previewForMd(markdown)];
}

/** A note's title and preview; re-renders only when the first 260 characters of its HTML change. */
export function useNotePreview(noteId: string): [string, string] | [null, null] {
  const head = useCoState(Entry, noteId, {
    resolve: { text: true },
    select: (entry) => (entry.$isLoaded && !readNote(entry).deleted ? entry.text.toString().slice(0, NOTE_PREVIEW_HEAD) : null),
  });
  return useMemo(() => previewFromHead(head), [head]);
}

type Timestamps = readonly [createdAt: number, updatedAt: number];

/** Equal when created at the same time and last changed in the same clock hour. */
export const sameTimestamps = (a: Timestamps | null, b: Timestamps | null): boolean =>
  a === b || (!!a && !!b && a[0] === b[0] && roundToHours(a[1]) === roundToHours(b[1]));

/** [createdAt, updatedAt] of a note's text in ms, or [null, null] before it loads. */
export function useNoteTimestamps(noteId: string): [number, number] | [null, null] {
  const stamps = useCoState(Entry, noteId, {
    resolve: { text: true },
    select: (entry): Timestamps | null =>
      entry.$isLoaded ? [entry.text.$jazz.createdAt, entry.text.$jazz.lastUpdatedAt] : null,
    equalityFn: sameTimestamps,
  });
  return stamps ? [stamps[0], stamps[1]] : [null, null];
}
