import { Chat } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import { useCallback, useEffect } from "react";
import { VORNAK_URL } from "@/env";
import { reportErrorToUser } from "@/logging";
import { useCurrentUser, useCurrentWorkspaceId } from "@/state";
import { handleSubmit, lastAssistantMessage, limitPending, retryChat, type SubmitResult, type TurnChat } from "./chat-protocol";
import { getUserToken } from "./get-user-token";
import { useWorkspaceChatActions } from "./use-workspace-chat-actions";

/** The draft's text length in UTF-16 code units, 0 while any step of it is not loaded. */
export function draftLength(chat: TurnChat): number {
  const last = chat.messages.at(-1);
  if (!last?.$isLoaded || !last.parts?.$isLoaded) return 0;
  for (const part of last.parts) {
    if (part?.$isLoaded && part.type === "text") return part.text?.$isLoaded ? part.text.toString().length : 0;
  }
  return 0;
}

const reportSendFailure = reportErrorToUser("Failed to send chat");

/**
 * Returns the submit handler of the draft input and its action button: sends in "human",
 * stops in "pending" and "ai", does nothing in "error" or while the chat is not loaded.
 * The returned result says which of these happened.
 */
export function useHandleSubmit(chatId: string | undefined): () => SubmitResult {
  const user = useCurrentUser();
  const workspaceId = useCurrentWorkspaceId();
  const actions = useWorkspaceChatActions();
  const chat = useCoState(Chat, chatId, { resolve: { messages: true } });
  return useCallback(() => {
    const loaded = chat.$isLoaded ? chat : null;
    return handleSubmit({
      chat: loaded,
      chatId,
      actions,
      clerkUserId: user.id,
      workspaceId,
      getUserToken,
      backendUrl: VORNAK_URL,
      messageLength: loaded ? draftLength(loaded) : 0,
      onSendError: reportSendFailure,
    }).result;
  }, [chat, chatId, actions, user.id, workspaceId]);
}

/**
 * Returns the error alert's Retry action (a new run on the last assistant message), or
 * null when the chat has no assistant message ("Try again with new chat") or is not loaded.
 */
export function useRetry(chatId: string | undefined): (() => void) | null {
  const user = useCurrentUser();
  const workspaceId = useCurrentWorkspaceId();
  const chat = useCoState(Chat, chatId, { resolve: { messages: { $each: { $onError: "catch" } } } });
  const loaded = chat.$isLoaded ? chat : null;
  const canRetry = loaded !== null && lastAssistantMessage(loaded) !== null;
  const retry = useCallback(() => {
    if (!loaded) return;
    void retryChat({ chat: loaded, clerkUserId: user.id, workspaceId, getUserToken, backendUrl: VORNAK_URL, onError: reportSendFailure });
  }, [loaded, user.id, workspaceId]);
  return canRetry ? retry : null;
}

/** Gives up the shown chat's turn when it stays "pending" too long (nobody took it up). */
export function usePendingLimit(chatId: string | undefined) {
  const chat = useCoState(Chat, chatId, { resolve: { messages: true } });
  const loaded = chat.$isLoaded ? chat : null;
  const pending = loaded?.state === "pending";
  useEffect(() => (loaded && pending ? limitPending(loaded) : undefined), [loaded?.$jazz.id, pending]);
}
