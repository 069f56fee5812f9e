import { Chat, readText } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import { useEffect, useReducer, useRef } from "react";
import { Button } from "@/components/ui/button";
import { Command, CommandEmpty, CommandInput, CommandItem, CommandList } from "@/components/ui/command";
import { Input } from "@/components/ui/input";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { logger } from "@/logging";
import { MergedText } from "./title-merge";
import { useActiveChatId } from "./use-active-chat-id";
import { useChats } from "./use-chats";
import { useWorkspaceChatActions } from "./use-workspace-chat-actions";

export function ChatHeader({ chatId }: { chatId: string }) {
  return (
    <div className="flex h-8 shrink-0 items-center gap-2">
      <ChatHistory />
      <ChatTitle chatId={chatId} />
      <NewChatButton />
    </div>
  );
}

/** The member's chats, newest first, searchable by title; choosing one makes it active and leaves the list open. */
export function ChatHistory() {
  const chats = useChats();
  const [, setActiveChatId] = useActiveChatId();
  return (
    <Popover>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="sm">
          Chat history
        </Button>
      </PopoverTrigger>
      <PopoverContent align="start" className="h-[350px] p-0">
        <Command>
          <CommandInput placeholder="Search chats..." />
          <CommandList className="max-h-none">
            <CommandEmpty>Could not find chat</CommandEmpty>
            {[...(chats ?? [])].map((chat) =>
              chat?.$isLoaded ? (
                <CommandItem
                  key={chat.$jazz.id}
                  value={chat.$jazz.id}
                  keywords={[readText(chat.title)]}
                  onSelect={() => setActiveChatId(chat.$jazz.id)}
                >
                  <span className="truncate">{readText(chat.title)}</span>
                </CommandItem>
              ) : null,
            )}
          </CommandList>
        </Command>
      </PopoverContent>
    </Popover>
  );
}

type TitledChat = { id: string; title: string; setTitle: (title: string) => void } | null;

/**
 * The chat's title, written on every keystroke. A title changed elsewhere while this person
 * types is merged with what they typed, so neither side's keystrokes are lost.
 */
export function ChatTitle({ chatId }: { chatId: string }) {
  const chat: TitledChat = useCoState(Chat, chatId, {
    select: (c) => (c.$isLoaded ? { id: c.$jazz.id, title: readText(c.title), setTitle: (title: string) => c.$jazz.set("title", title) } : null),
    // another chat with the same title is another chat: its writes go to it
    equalityFn: (a, b) => a?.id === b?.id && a?.title === b?.title,
  });
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const merged = useRef<{ chatId: string; text: MergedText } | null>(null);
  if (chat && merged.current?.chatId !== chat.id) merged.current = { chatId: chat.id, text: new MergedText(chat.title ?? "") };

  const received = chat?.title;
  useEffect(() => {
    if (received === undefined || !merged.current || !chat) return;
    const { write } = merged.current.text.receive(received);
    if (write !== null) chat.setTitle(write);
    redraw();
    // only a new title from the record is news here
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [received]);

  if (!chat || chat.id !== chatId || !merged.current) return null;
  const text = merged.current.text;
  return (
    <Input
      aria-label="Chat title"
      className="h-6 min-w-0 flex-1 border-transparent px-1 text-xs font-bold shadow-none hover:border-input"
      value={text.value}
      onChange={(event) => {
        chat.setTitle(text.type(event.target.value));
        redraw();
      }}
    />
  );
}

export function NewChatButton() {
  const chats = useChats();
  const actions = useWorkspaceChatActions();
  const [, setActiveChatId] = useActiveChatId();
  const onClick = () => {
    if (!chats || !actions) {
      logger().warn("Cannot create chat - chats not loaded");
      return;
    }
    const chat = actions.createChat({});
    logger().info("Created new chat", { chatId: chat.$jazz.id });
    setActiveChatId(chat.$jazz.id);
  };
  return (
    <Button variant="ghost" size="sm" onClick={onClick}>
      New Chat
    </Button>
  );
}
