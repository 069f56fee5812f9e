import {
  Chat,
  ChatMessage,
  ChatMessagePart,
  ChatMessageReasoningPart,
  ChatMessageSourceDocumentUiPart,
  ChatMessageSourceUrlUiPart,
  ChatMessageTextPart,
  ChatStateSchema,
  readChoice,
  readText,
} from "@quendelworth/jazz-schema";
import * as ScrollAreaPrimitive from "@radix-ui/react-scroll-area";
import { useCoState } from "jazz-tools/react";
import { AlertCircle, Brain, Check, ChevronDown, ChevronRight, Copy, FileCheck, Link as LinkIcon, MessageCircle } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { Components } from "react-markdown";
import { useStickToBottom } from "use-stick-to-bottom";
import { quendelMarkdownComponents } from "@/components/app-markdown";
import { RenderToolPart } from "@/components/app-ai-chat-tools";
import { withDefinitions } from "@/components/app-markdown/references";
import { ItemErrorBoundary, Spinner } from "@/components/feedback";
import { Alert, AlertDescription, AlertTitle } from "@/components/ui/alert";
import { Button } from "@/components/ui/button";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "@/components/ui/collapsible";
import { MarkdownBlock } from "@/components/ui/markdown";
import { ScrollBar } from "@/components/ui/scroll-area";
import { toast } from "@/hooks/use-toast";
import { cn } from "@/lib/utils";
import { logger } from "@/logging";
import { GrowingBlocks } from "./growing-blocks";
import { usePendingLimit, useRetry } from "./handle-submit";
import { MessageLoading } from "./message-loading";

/** The ids of a list's present entries, in order. */
const entryIds = (list: { $jazz: { raw: { asArray(): unknown[] } } }): string[] =>
  list.$jazz.raw.asArray().filter((id): id is string => typeof id === "string");

const sameIds = (a: string[] | null, b: string[] | null) =>
  a === b || (!!a && !!b && a.length === b.length && a.every((id, index) => id === b[index]));

// ---- the scrolling area -------------------------------------------------------

export function ChatMessagesContainer({ chatId }: { chatId: string }) {
  const { scrollRef, contentRef, isAtBottom, scrollToBottom } = useStickToBottom({ initial: "instant", resize: "smooth" });
  const count = useCoState(Chat, chatId, {
    resolve: { messages: true },
    select: (chat) => (chat.$isLoaded ? chat.messages.length : null),
  });
  return (
    <ScrollAreaPrimitive.Root className="relative min-h-0 flex-1 overflow-hidden">
      <ScrollAreaPrimitive.Viewport ref={scrollRef} className="h-full w-full px-4 pt-2 [&>div]:!block">
        <div ref={contentRef}>{count === null || count <= 1 ? <EmptyChatSuggestions /> : <ChatMessagesDisplay chatId={chatId} />}</div>
      </ScrollAreaPrimitive.Viewport>
      {!isAtBottom && (
        <Button
          variant="outline"
          size="icon"
          aria-label="Scroll to bottom"
          className="absolute bottom-4 right-4 h-8 w-8 rounded-full transition-transform hover:scale-110"
          onClick={() => void scrollToBottom()}
        >
          <ChevronDown />
        </Button>
      )}
      <ScrollBar />
      <ScrollAreaPrimitive.Corner />
    </ScrollAreaPrimitive.Root>
  );
}

export function EmptyChatSuggestions() {
  return (
    <div className="flex h-full min-h-64 flex-col items-center justify-center gap-4 py-12 text-center">
      <div className="relative">
        <div className="glow-primary absolute -inset-[50px] animate-glow rounded-full" />
        <div className="relative flex h-20 w-20 items-center justify-center rounded-full border bg-background shadow-md">
          <MessageCircle className="h-8 w-8" />
        </div>
      </div>
      <h3 className="text-lg font-semibold">Start a conversation</h3>
      <p className="max-w-xs text-sm text-muted-foreground">
        Ask me anything about your notes, ideas, or how I can help you organize your thoughts.
      </p>
    </div>
  );
}

// ---- the messages -----------------------------------------------------------

const listResolve = { messages: { $each: { parts: true, $onError: "catch" } } } as const;

/** Every message but the draft, oldest first, then the run status. */
export function ChatMessagesDisplay({ chatId }: { chatId: string }) {
  const messageIds = useCoState(Chat, chatId, {
    resolve: listResolve,
    select: (chat) => (chat.$isLoaded ? entryIds(chat.messages).slice(0, -1) : null),
    equalityFn: sameIds,
  });
  if (!messageIds) return <div className="py-4 text-center text-sm text-muted-foreground">Loading chat history...</div>;
  return (
    <div className="flex flex-col gap-1 pb-2">
      {messageIds.map((id) => (
        <ItemErrorBoundary key={id} what="message">
          <ChatMessageDisplayContainer messageId={id} />
        </ItemErrorBoundary>
      ))}
      <ChatRunStatusDisplay chatId={chatId} />
    </div>
  );
}

const COPIED_MS = 2000;

/** The message's text parts joined, nothing between them. */
async function messageText(messageId: string): Promise<string> {
  const message = await ChatMessage.load(messageId, { resolve: { parts: { $each: { text: true, $onError: "catch" } } } });
  if (!message.$isLoaded) throw new Error("The message could not be loaded");
  return [...message.parts]
    .map((part) => (part?.$isLoaded && part.type === "text" && part.text?.$isLoaded ? part.text.toString() : ""))
    .join("");
}

/** Puts a text on the clipboard; the write starts within the press (web views require it) and gets the text once it is read. */
async function writeClipboard(text: Promise<string>): Promise<void> {
  if (typeof ClipboardItem !== "undefined" && navigator.clipboard.write) {
    const blob = text.then((value) => new Blob([value], { type: "text/plain" }));
    await navigator.clipboard.write([new ClipboardItem({ "text/plain": blob })]);
    return;
  }
  await navigator.clipboard.writeText(await text);
}

function CopyMessageButton({ messageId, className }: { messageId: string; className?: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    try {
      await writeClipboard(messageText(messageId));
    } catch (error) {
      logger().error("Failed to copy chat message", { messageId, error });
      toast({
        title: "Could not copy the message",
        description: "The clipboard refused the text. Select the message and copy it with the keyboard instead.",
        variant: "destructive",
      });
      return;
    }
    // "Copied" only once the text is on the clipboard
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  const label = copied ? "Copied" : "Copy message";
  return (
    <Button
      variant="link"
      size="xs"
      title={label}
      aria-label={label}
      className={cn("h-5 px-0 text-muted-foreground opacity-0 transition-opacity group-hover:opacity-100", copied && "opacity-100", className)}
      onClick={() => void copy()}
    >
      {copied ? <Check /> : <Copy />}
      {label}
    </Button>
  );
}

const ROLES = ["system", "user", "assistant"] as const;
type MessageView = { role: (typeof ROLES)[number]; partIds: string[] } | null;

export function ChatMessageDisplayContainer({ messageId }: { messageId: string }) {
  const message: MessageView = useCoState(ChatMessage, messageId, {
    resolve: { parts: true },
    select: (m) => (m.$isLoaded ? { role: readChoice(m.role, ROLES, "assistant"), partIds: entryIds(m.parts) } : null),
    equalityFn: (a, b) => a === b || (!!a && !!b && a.role === b.role && sameIds(a.partIds, b.partIds)),
  });
  if (!message) return null;
  if (message.role === "user") {
    return (
      <div className="group flex flex-col items-end" data-role="user">
        <div className="max-w-[90%] rounded-lg bg-primary px-4 py-1 text-primary-foreground sm:max-w-[75%] [&_a]:text-accent/70">
          <RenderMessageParts partIds={message.partIds} />
        </div>
        <CopyMessageButton messageId={messageId} />
      </div>
    );
  }
  return (
    <div className="group flex w-[95%] flex-col items-start text-foreground" data-role={message.role}>
      <RenderMessageParts partIds={message.partIds} />
      <CopyMessageButton messageId={messageId} />
    </div>
  );
}

export function RenderMessageParts({ partIds }: { partIds: string[] }) {
  return (
    <div className="flex w-full flex-col gap-2">
      {partIds.map((id) => (
        <RenderSinglePart key={id} partId={id} />
      ))}
    </div>
  );
}

export function RenderSinglePart({ partId }: { partId: string }) {
  const type = useCoState(ChatMessagePart, partId, { select: (part) => (part.$isLoaded ? part.type : null) });
  switch (type) {
    case "text":
      return <RenderTextUiPart textPartId={partId} />;
    case "reasoning":
      return <RenderReasoningPart reasoningPartId={partId} />;
    case "source-url":
      return <RenderSourceUrlPart sourcePartId={partId} />;
    case "source-document":
      return <RenderSourceDocumentPart sourcePartId={partId} />;
    case "tool":
      return <RenderToolPart toolPartId={partId} />;
    default:
      return null;
  }
}

/**
 * Markdown of a part's text, drawn block by block like `Markdown`; while the text grows, the blocks before
 * the last ones are not lexed again, and unchanged blocks are not parsed or drawn again.
 */
function GrowingMarkdown({ text, className, components }: { text: string; className: string; components?: Partial<Components> }) {
  const [blocks] = useState(() => new GrowingBlocks());
  return (
    <div className={className}>
      {withDefinitions(blocks.update(text)).map((block, index) => (
        <MarkdownBlock key={index} content={block} components={components} />
      ))}
    </div>
  );
}

const textOf = (part: { $isLoaded: boolean; text?: { $isLoaded: boolean; toString(): string } | null }) =>
  part.$isLoaded && part.text?.$isLoaded ? part.text.toString() : null;

export function RenderTextUiPart({ textPartId }: { textPartId: string }) {
  const text = useCoState(ChatMessageTextPart, textPartId, { resolve: { text: true }, select: textOf });
  if (text === null) return null;
  return (
    <GrowingMarkdown
      className="prose prose-sm max-w-none break-words text-inherit dark:prose-invert"
      components={quendelMarkdownComponents}
      text={text}
    />
  );
}

export function RenderReasoningPart({ reasoningPartId }: { reasoningPartId: string }) {
  const text = useCoState(ChatMessageReasoningPart, reasoningPartId, { resolve: { text: true }, select: textOf });
  const [open, setOpen] = useState(false);
  if (text === null) return null;
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <Collapsible open={open} onOpenChange={setOpen}>
      <CollapsibleTrigger className="flex items-center gap-1 text-sm text-muted-foreground">
        <Brain className="h-3.5 w-3.5" aria-hidden />
        Thinking
        <Chevron className="h-3 w-3" aria-hidden />
      </CollapsibleTrigger>
      <CollapsibleContent className="mt-1 rounded-md border bg-muted p-2 text-xs text-muted-foreground">
        <GrowingMarkdown className="prose prose-xs max-w-none break-words dark:prose-invert" text={text} />
      </CollapsibleContent>
    </Collapsible>
  );
}

export function RenderSourceUrlPart({ sourcePartId }: { sourcePartId: string }) {
  const source = useCoState(ChatMessageSourceUrlUiPart, sourcePartId, {
    select: (part) => (part.$isLoaded ? { url: readText(part.url), title: readText(part.title) } : null),
    equalityFn: (a, b) => a?.url === b?.url && a?.title === b?.title,
  });
  if (!source) return null;
  return (
    <a href={source.url} target="_blank" rel="noopener noreferrer" className="flex items-center gap-1 text-xs text-purple-600">
      <LinkIcon className="h-3 w-3 shrink-0" aria-hidden />
      <span className="truncate">{source.title || source.url}</span>
    </a>
  );
}

export function RenderSourceDocumentPart({ sourcePartId }: { sourcePartId: string }) {
  const filename = useCoState(ChatMessageSourceDocumentUiPart, sourcePartId, {
    select: (part) => (part.$isLoaded ? readText(part.filename) : null),
  });
  if (filename === null) return null;
  return (
    <div className="flex items-center gap-1 text-xs text-purple-600">
      <FileCheck className="h-3 w-3 shrink-0" aria-hidden />
      <span className="truncate">{filename}</span>
    </div>
  );
}

// ---- the run status ---------------------------------------------------------

export function ChatRunStatusDisplay({ chatId }: { chatId: string }) {
  const status = useCoState(Chat, chatId, {
    select: (chat) => (chat.$isLoaded ? { state: readChoice(chat.state, ChatStateSchema.options, "human"), errorText: readText(chat.errorText) } : null),
    equalityFn: (a, b) => a?.state === b?.state && a?.errorText === b?.errorText,
  });
  const retry = useRetry(chatId);
  usePendingLimit(chatId);
  if (!status) return null;
  switch (status.state) {
    case "human":
      return null;
    case "pending":
      return (
        <div className="py-2">
          <Spinner />
        </div>
      );
    case "ai":
      return (
        <div className="py-2">
          <MessageLoading />
        </div>
      );
    case "error":
      return (
        <Alert variant="destructive" className="my-2">
          <AlertCircle className="h-4 w-4" />
          <AlertTitle>{status.errorText || "Error while generating response"}</AlertTitle>
          <AlertDescription>
            {retry ? (
              <Button variant="outline" size="sm" className="mt-2" onClick={retry}>
                Retry
              </Button>
            ) : (
              "Try again with new chat"
            )}
          </AlertDescription>
        </Alert>
      );
  }
}
