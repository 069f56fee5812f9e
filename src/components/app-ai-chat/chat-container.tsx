import { FullContentLoading } from "@/components/feedback";
import { useCoreAppNavActions } from "@/lib/nav-actions";
import { useWorkspaceSearchChange } from "@/lib/workspace/dialog-search";
import { ChatHeader } from "./chat-header";
import { ChatInput } from "./chat-input";
import { ChatMessagesContainer } from "./chat-messages";
import { useActiveChatId } from "./use-active-chat-id";

/**
 * The chat pane: header, messages and input of the active chat. Pressing anywhere in it moves the
 * focus to the chat; this happens as the press begins, so that a click's own navigation (a chat
 * chosen in the history, a link in an answer) starts from the changed address instead of racing it.
 */
export function ChatContainer() {
  const [chatId] = useActiveChatId();
  const { search } = useWorkspaceSearchChange();
  const nav = useCoreAppNavActions();
  const focusChat = () => {
    if (search.focus !== "chat") nav.focusChat();
  };
  return (
    <div data-chat-pane="" className="flex h-full min-h-0 w-full flex-col" onPointerDownCapture={focusChat}>
      {chatId ? (
        <>
          <ChatHeader chatId={chatId} />
          <ChatMessagesContainer key={`messages-${chatId}`} chatId={chatId} />
          <ChatInput key={`input-${chatId}`} chatId={chatId} />
        </>
      ) : (
        <FullContentLoading>Initializing chat</FullContentLoading>
      )}
    </div>
  );
}
