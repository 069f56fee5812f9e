import { Chat } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import { useEffect, useState } from "react";
import { draftResolve, repairDraft, type DraftIds } from "./chat-protocol";
import { useWorkspaceChatActions } from "./use-workspace-chat-actions";

/**
 * Returns the draft's record ids {messageId, textPartId} once both are known, else
 * undefined. Repairs the draft rule as a side effect: a chat that does not end with a user
 * message holding a text part gets the missing message or part appended.
 */
export function useUserMessageIds(chatId: string | undefined): DraftIds | undefined {
  const chat = useCoState(Chat, chatId, { resolve: draftResolve });
  const actions = useWorkspaceChatActions();
  const [ids, setIds] = useState<DraftIds | undefined>(undefined);

  useEffect(() => {
    if (!chat.$isLoaded || !actions) return;
    const found = repairDraft(chat, actions);
    if (found) setIds((held) => (held?.messageId === found.messageId && held.textPartId === found.textPartId ? held : found));
  }, [chat, actions]);

  return ids;
}
