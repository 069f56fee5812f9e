import { useQuery } from "@tanstack/react-query";
import { useNavigate, useSearch } from "@tanstack/react-router";
import { useCallback } from "react";
import { useSyncAccount } from "@/lib/workspace/account";
import { changeSearch, type WorkspaceSearchParams } from "@/lib/workspace/search-params";
import { useCurrentUser, useCurrentWorkspaceId } from "@/state";
import { lookupActiveChatId } from "./chat-protocol";
import { useWorkspaceChatActions } from "./use-workspace-chat-actions";

export const activeChatQueryKey = (workspaceId: string) => ["use-active-chat-id", workspaceId] as const;

/**
 * Returns [the active chat's id or undefined, setActiveChatId]. The id is the route's
 * `chatId`, else the member's newest chat (a new one when the member has none), looked up
 * once per workspace; undefined while neither is known. `setActiveChatId(id)` sets (or,
 * without an id, removes) `chatId` and keeps every other search parameter.
 */
export function useActiveChatId(): readonly [string | undefined, (id?: string) => void] {
  const user = useCurrentUser();
  const workspaceId = useCurrentWorkspaceId();
  const account = useSyncAccount();
  const actions = useWorkspaceChatActions();
  const search = useSearch({ from: "/app/$workspaceId" }) as WorkspaceSearchParams;
  const navigate = useNavigate();

  const lookup = useQuery({
    queryKey: activeChatQueryKey(workspaceId),
    queryFn: () => lookupActiveChatId({ account, workspaceId, clerkUserId: user.id, actions }),
    enabled: actions !== null && account !== null,
    staleTime: Infinity,
    gcTime: Infinity,
    retry: false,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
    refetchOnMount: false,
  });

  const setActiveChatId = useCallback(
    (id?: string) => void navigate({ to: ".", search: (prev: WorkspaceSearchParams) => changeSearch(prev, { chatId: id }) } as never),
    [navigate],
  );
  return [search.chatId ?? lookup.data, setActiveChatId] as const;
}
