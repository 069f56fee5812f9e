import { workspaceChatActions, type WorkspaceChatActions } from "@quendelworth/shared-model";
import { useMemo } from "react";
import { useCurrentUser, useCurrentWorkspaceId } from "@/state";
import { useChats } from "./use-chats";

/**
 * Returns the chat actions (`newAiMessage`, `newHumanMessage`, `newTextPart`, `createChat`)
 * for the route's workspace and the signed-in member's chat list, or null while that list
 * is not loaded.
 */
export function useWorkspaceChatActions(): WorkspaceChatActions | null {
  const user = useCurrentUser();
  const workspaceId = useCurrentWorkspaceId();
  const chats = useChats();
  const listId = chats?.$jazz.id;
  // the actions only need the list's owner, which never changes for one list
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => (chats ? workspaceChatActions({ workspaceId, clerkUserId: user.id, chats }) : null), [listId, workspaceId, user.id]);
}
