import { Chat, ChatMessage, ChatMessageTextPart, readFlag } from "@quendelworth/jazz-schema";
import { useSearch } from "@tanstack/react-router";
import { useCoState } from "jazz-tools/react";
import { ArrowUp, Database, Globe, type LucideIcon, Plus, Square, X } from "lucide-react";
import { motion } from "motion/react";
import { type ComponentProps, type MouseEvent, useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import {
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuGroup,
  DropdownMenuLabel,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import type { WorkspaceSearchParams } from "@/lib/workspace/search-params";
import { cn } from "@/lib/utils";
import { useHandleSubmit } from "./handle-submit";
import { pressAfterKeys } from "./press-after-keys";
import { PromptInput, PromptInputAction, PromptInputActions, PromptInputTextarea } from "./prompt-input";
import { useUserMessageIds } from "./use-user-message-ids";

export type ChatConfigKey = "webSearch" | "noteSearch";

export const chatActionConf: { key: ChatConfigKey; title: string; description: string; icon: LucideIcon; field: "useWebSearch" | "useNoteSearch" }[] = [
  {
    key: "webSearch",
    title: "Web access",
    description: "AI can access internet for searching, fact checking and reading websites.",
    icon: Globe,
    field: "useWebSearch",
  },
  {
    key: "noteSearch",
    title: "Note tools",
    description:
      "AI can search your and your colleagues notes for information. In addition AI can create you notes, todo items, tags and collections.",
    icon: Database,
    field: "useNoteSearch",
  },
];

const PLACEHOLDER = "Ask me anything...";

/** Whether the keyboard focus is on another control of the pane or of one of its open menus. */
function usingAnotherControl(area: HTMLTextAreaElement): boolean {
  const active = document.activeElement;
  if (!active || active === document.body || active === area) return false;
  return !!area.closest("[data-chat-pane]")?.contains(active) || !!active.closest("[data-radix-popper-content-wrapper]");
}

export function ChatInput({ chatId }: { chatId: string }) {
  const ids = useUserMessageIds(chatId);
  // keys typed between a send and the next draft's input, for that input
  const carried = useRef("");
  if (!ids) return <ChatInputMessageNoop />;
  return (
    <div className="shrink-0 p-2">
      <ChatInputMessage
        key={`${ids.messageId}-${ids.textPartId}`}
        chatId={chatId}
        messageId={ids.messageId}
        textPartId={ids.textPartId}
        carried={carried}
      />
    </div>
  );
}

export function ChatInputMessageNoop() {
  const ref = useRef<HTMLTextAreaElement>(null);
  return (
    <div className="shrink-0 p-2">
      <PromptInput className="w-full">
        <PromptInputTextarea textareaRef={ref} placeholder={PLACEHOLDER} disabled />
      </PromptInput>
    </div>
  );
}

export type DraftText = { text: string; write: (text: string) => void } | null;

/**
 * The text the input shows: each keystroke's text at once, written to the draft; the draft's text when
 * it changes from elsewhere. The draft reports the input's own writes back later than the next keys
 * come, so those reports never take a newer keystroke back.
 */
export function useTypedDraft(draft: DraftText): [string, (text: string) => void] {
  const synced = draft?.text ?? "";
  const [text, setText] = useState(synced);
  const unconfirmed = useRef<string[]>([]);
  useEffect(() => {
    const own = unconfirmed.current.indexOf(synced);
    if (own >= 0) {
      unconfirmed.current.splice(0, own + 1);
      return;
    }
    unconfirmed.current = [];
    setText(synced);
  }, [synced]);
  const type = (next: string) => {
    if (!draft) return;
    setText(next);
    unconfirmed.current.push(next);
    draft.write(next);
  };
  return [text, type];
}

export function ChatInputMessage({
  chatId,
  messageId,
  textPartId,
  carried,
}: {
  chatId: string;
  messageId: string;
  textPartId: string;
  carried?: { current: string };
}) {
  const state = useCoState(Chat, chatId, { select: (chat) => (chat.$isLoaded ? chat.state : null) });
  const messageLoaded = useCoState(ChatMessage, messageId, { select: (message) => message.$isLoaded });
  const draft: DraftText = useCoState(ChatMessageTextPart, textPartId, {
    resolve: { text: true },
    select: (part) => (part.$isLoaded ? { text: part.text.toString(), write: (text: string) => part.text.$jazz.applyDiff(text) } : null),
    equalityFn: (a, b) => a?.text === b?.text,
  });
  const submit = useHandleSubmit(chatId);
  const textareaRef = useRef<HTMLTextAreaElement>(null);
  const [text, type] = useTypedDraft(draft);
  // Once sent, the draft is the sent message: what is typed until the next draft's input takes over
  // is kept for that input, never written into the message that went.
  const [sent, setSent] = useState(false);
  const [typedAfterSend, setTypedAfterSend] = useState("");
  const carriedOver = useRef(false);
  useEffect(() => {
    if (!draft || !carried?.current || carriedOver.current) return;
    carriedOver.current = true;
    type(draft.text + carried.current);
    carried.current = "";
  }, [draft !== null]);
  const send = () => {
    // the draft holds every key typed before this Enter
    if (draft && textareaRef.current && !sent) draft.write(textareaRef.current.value);
    if (submit() === "sent") setSent(true);
  };
  const latestSend = useRef(send);
  latestSend.current = send;
  const [press] = useState(() => pressAfterKeys(() => latestSend.current()));
  useEffect(() => press.cancel, [press]);
  const pressSend = (event: MouseEvent) => {
    // a press from the keyboard (Space, Enter on the button) comes in order with the typing
    if (event.detail === 0) send();
    else press.press(event.timeStamp);
  };
  const focus = (useSearch({ from: "/app/$workspaceId" }) as WorkspaceSearchParams).focus;
  useEffect(() => {
    if (focus !== "chat") return;
    // after the press that moved the focus here has placed the keyboard focus itself
    const frame = requestAnimationFrame(() => {
      const area = textareaRef.current;
      if (area && !usingAnotherControl(area)) area.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [focus]);

  const isLoading = state === "ai" || state === "pending";
  const enabled = messageLoaded && draft !== null && state !== null && !isLoading;
  const label = isLoading ? "Stop generation" : "Send message";
  return (
    <PromptInput
      className="w-full"
      isLoading={isLoading}
      onSubmit={send}
      value={sent ? typedAfterSend : text}
      onValueChange={(next) => {
        if (!sent) return type(next);
        setTypedAfterSend(next);
        if (carried) carried.current = next;
      }}
    >
      <PromptInputTextarea
        textareaRef={textareaRef}
        placeholder={PLACEHOLDER}
        disabled={!enabled}
        onKeyDownCapture={(event) =>
          press.key(event.timeStamp, event.key === "Enter" && !event.shiftKey && !event.currentTarget.disabled)
        }
      />
      <PromptInputActions className="justify-between pt-2">
        <ChatConfigDisplay chatId={chatId} />
        <PromptInputAction tooltip={label}>
          <Button
            size="icon"
            aria-label={label}
            className="h-8 w-8 rounded-full"
            disabled={state === null || state === "error"}
            // the keyboard stays in the prompt: keys still on their way land there, not on the button
            onMouseDown={(event) => event.preventDefault()}
            onClick={pressSend}
          >
            {isLoading ? <Square className="fill-current" /> : <ArrowUp />}
          </Button>
        </PromptInputAction>
      </PromptInputActions>
    </PromptInput>
  );
}

type ConfigView = { useWebSearch: boolean; useNoteSearch: boolean; set: (field: "useWebSearch" | "useNoteSearch", on: boolean) => void } | null;

function useChatConfig(chatId: string): ConfigView {
  return useCoState(Chat, chatId, {
    resolve: { config: true },
    select: (chat) =>
      chat.$isLoaded
        ? {
            useWebSearch: readFlag(chat.config.useWebSearch),
            useNoteSearch: readFlag(chat.config.useNoteSearch),
            set: (field: "useWebSearch" | "useNoteSearch", on: boolean) => chat.config.$jazz.set(field, on),
          }
        : null,
    equalityFn: (a, b) => a?.useWebSearch === b?.useWebSearch && a?.useNoteSearch === b?.useNoteSearch,
  });
}

export function ChatConfigDisplay({ chatId }: { chatId: string }) {
  const config = useChatConfig(chatId);
  if (!config) return null;
  return (
    <div className="flex flex-wrap items-center gap-1">
      <PromptInputAction tooltip="Mode selection">
        <ChatConfigDropDown chatId={chatId} />
      </PromptInputAction>
      {chatActionConf
        .filter((conf) => config[conf.field])
        .map((conf) => (
          <PromptInputAction key={conf.key} tooltip={conf.description}>
            <ChatConfigAction configKey={conf.key} onClick={() => config.set(conf.field, false)} />
          </PromptInputAction>
        ))}
    </div>
  );
}

/**
 * The tools menu; the props and ref of a tooltip trigger pass on to its button. It closes when the note
 * comes in front (Ctrl+Shift+U), which takes the keyboard: the open menu would hold on to it.
 */
export function ChatConfigDropDown({ chatId, ...trigger }: { chatId: string } & ComponentProps<"button">) {
  const config = useChatConfig(chatId);
  const focus = (useSearch({ from: "/app/$workspaceId" }) as WorkspaceSearchParams).focus;
  const [open, setOpen] = useState(false);
  const [shownFocus, setShownFocus] = useState(focus);
  const closedForNote = useRef(false);
  if (focus !== shownFocus) {
    setShownFocus(focus);
    if (open && focus !== "chat") {
      closedForNote.current = true;
      setOpen(false);
    }
  }
  return (
    <DropdownMenu open={open} onOpenChange={setOpen}>
      <DropdownMenuTrigger asChild>
        <Button variant="outline" size="icon" aria-label="AI tools" className="h-7 w-7 rounded-full" {...trigger}>
          <Plus />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent
        align="start"
        className="w-72"
        onCloseAutoFocus={(event) => {
          // the note is taking the keyboard: not back to the button
          if (closedForNote.current) event.preventDefault();
          closedForNote.current = false;
        }}
      >
        <DropdownMenuLabel>AI tools</DropdownMenuLabel>
        <DropdownMenuGroup>
          {chatActionConf.map((conf) => (
            <DropdownMenuCheckboxItem
              key={conf.key}
              checked={config?.[conf.field] ?? false}
              onCheckedChange={(on) => config?.set(conf.field, on === true)}
            >
              <div className="flex flex-col gap-0.5">
                <div className="flex items-center gap-2">
                  <conf.icon className="h-4 w-4" />
                  <span>{conf.title}</span>
                </div>
                <div className="text-xs text-muted-foreground">{conf.description}</div>
              </div>
            </DropdownMenuCheckboxItem>
          ))}
        </DropdownMenuGroup>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

/** A switch that is on, as a chip; its title unfolds while the pointer is over it. Pressing it turns the switch off. */
export function ChatConfigAction({
  configKey,
  onClick,
  className,
  ...trigger
}: { configKey: ChatConfigKey; onClick: () => void; className?: string } & Omit<ComponentProps<"button">, "onClick">) {
  const conf = chatActionConf.find((c) => c.key === configKey)!;
  const [hovered, setHovered] = useState(false);
  return (
    <Button
      variant="outline"
      aria-label={conf.title}
      className={cn("h-7 gap-0 rounded-full border-primary/70 bg-primary/10 px-2 text-xs", className)}
      {...trigger}
      onPointerEnter={(event) => {
        setHovered(true);
        trigger.onPointerEnter?.(event);
      }}
      onPointerLeave={(event) => {
        setHovered(false);
        trigger.onPointerLeave?.(event);
      }}
      onClick={onClick}
    >
      <conf.icon className="mr-1" />
      <motion.span
        className="overflow-hidden whitespace-nowrap"
        initial={false}
        animate={hovered ? { width: "auto", opacity: 1, marginRight: 8 } : { width: 0, opacity: 0, marginRight: 0 }}
        transition={{ duration: 0.2, ease: "easeInOut" }}
      >
        {conf.title}
      </motion.span>
      <X />
    </Button>
  );
}
