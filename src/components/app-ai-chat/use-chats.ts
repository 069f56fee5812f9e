import { QuendelWorkspace, type ChatList } from "@quendelworth/jazz-schema";
import type { co } from "jazz-tools";
import { useCoState } from "jazz-tools/react";
import { useCurrentUser, useCurrentWorkspaceId } from "@/state";

/** How deep the workspace is loaded for the member's chat list: every member's list, each chat without its contents. */
export const chatsResolve = { members: { $each: { chats: { $each: { $onError: "catch" } }, $onError: "catch" } } } as const;

export type MemberChats = co.loaded<typeof ChatList>;

/**
 * Returns the signed-in member's `chats` list (newest first) in the route's workspace,
 * or null while the workspace or that member is not loaded.
 */
export function useChats(): MemberChats | null {
  const user = useCurrentUser();
  const workspaceId = useCurrentWorkspaceId();
  return useCoState(QuendelWorkspace, workspaceId, {
    resolve: chatsResolve,
    select: (workspace) => {
      if (!workspace.$isLoaded) return null;
      const member = workspace.members[user.id];
      return member?.$isLoaded ? (member.chats as MemberChats) : null;
    },
  });
}
