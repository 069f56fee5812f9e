import {
  ChatList,
  type ChatMessage,
  ChatMessageDataPart,
  ChatMessageFilePart,
  ChatMessageReasoningPart,
  ChatMessageSourceDocumentUiPart,
  ChatMessageSourceUrlUiPart,
  ChatMessageStepStartPart,
  ChatMessageToolUIPart,
  QuendelAccount,
  QuendelWorkspaceMember,
} from "@quendelworth/jazz-schema";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";
import { workspaceChatActions, type WorkspaceChatActions } from "@quendelworth/shared-model";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { type Account, co, Group, z } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TestProviders } from "@/testing/workspace";
import { Toaster } from "@/components/ui/toaster";
import { WorkspaceSearchParamsSchema } from "@/lib/workspace/search-params";
import { queryClient } from "@/trpc";
import { ChatContainer } from "./chat-container";
import { ChatInputMessage } from "./chat-input";
import type { DraftIds } from "./chat-protocol";

let alice: Account;

beforeEach(async () => {
  await setupJazzTestSync();
  alice = (await createJazzTestAccount({ AccountSchema: QuendelAccount, isCurrentActiveAccount: true })) as unknown as Account;
});

afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.restoreAllMocks();
});

/** A workspace whose member "user_alice" has an empty chat list, and the chat actions on it. */
function workspaceWithMember() {
  const group = Group.create({ owner: alice });
  const workspace = newTestWorkspace(group);
  const chats = ChatList.create([], group);
  const member = QuendelWorkspaceMember.create(
    { version: 3, deleted: false, name: "Alice", clerkId: "user_alice", jazzAccountId: alice.$jazz.id, profile: "", chats },
    group,
  );
  workspace.members.$jazz.set("user_alice", member);
  const actions = workspaceChatActions({ workspaceId: workspace.$jazz.id, clerkUserId: "user_alice", chats: chats as never });
  return { workspace, chats, actions, group };
}

function renderPane(workspaceId: string, search = "", Pane: () => React.ReactNode = ChatContainer) {
  const root = createRootRoute({ component: Outlet });
  const ws = createRoute({
    getParentRoute: () => root,
    path: "/app/$workspaceId",
    validateSearch: (s) => WorkspaceSearchParamsSchema.parse(s),
    component: () => (
      <div style={{ height: 600 }}>
        <Pane />
        <Toaster />
      </div>
    ),
  });
  const router = createRouter({
    routeTree: root.addChildren([ws]),
    history: createMemoryHistory({ initialEntries: [`/app/${workspaceId}${search}`] }),
  });
  render(
    <TestProviders account={alice}>
      <RouterProvider router={router} />
    </TestProviders>,
  );
  return router;
}

type Turn = { role: "user" | "assistant"; texts?: string[]; tool?: boolean };

/** A chat holding the given messages and then a draft with `draft` typed in it. */
function chatWith(actions: WorkspaceChatActions, turns: Turn[], draft = "") {
  const chat = actions.createChat({ initialText: draft });
  const owner = chat.$jazz.owner;
  const messages: ChatMessage[] = turns.map(({ role, texts = [], tool }) => {
    const message = role === "user" ? actions.newHumanMessage({ text: texts[0] }) : actions.newAiMessage();
    const rest = role === "user" ? texts.slice(1) : texts;
    for (const [index, text] of rest.entries()) {
      message.parts.$jazz.push(actions.newTextPart({ text }) as never);
      if (tool && index === 0) {
        message.parts.$jazz.push(
          ChatMessageToolUIPart.create(
            {
              type: "tool",
              typeName: "web_search",
              text: co.richText().create("", owner),
              toolCallId: "t1",
              state: "input-streaming",
              input: null,
              output: null,
              errorText: "",
              providerExecuted: false,
            },
            owner,
          ) as never,
        );
      }
    }
    return message;
  });
  chat.messages.$jazz.splice(0, 0, ...(messages as never[]));
  return chat;
}

const messageList = () => document.querySelector("[data-role]")?.parentElement as HTMLElement | null;

describe("the run status under the messages", () => {
  const userOnly: Turn[] = [{ role: "user", texts: ["question"] }];
  const withReply: Turn[] = [...userOnly, { role: "assistant", texts: ["answer"] }];
  it.each([
    { state: "human", errorText: "", turns: withReply, sees: [], none: ["Loading", "Retry", "Error while generating response"] },
    { state: "pending", errorText: "", turns: withReply, sees: ["role:status"], none: ["Retry"] },
    { state: "ai", errorText: "", turns: withReply, sees: ["label:Writing"], none: ["Retry"] },
    { state: "error", errorText: "", turns: withReply, sees: ["Error while generating response", "button:Retry"], none: ["Try again with new chat"] },
    { state: "error", errorText: "AI generation cancelled", turns: withReply, sees: ["AI generation cancelled", "button:Retry"], none: [] },
    { state: "error", errorText: "The model is away", turns: userOnly, sees: ["The model is away", "Try again with new chat"], none: ["Retry"] },
  ] as const)("$state with $errorText and $turns.length messages", async ({ state, errorText, turns, sees, none }) => {
    const { workspace, actions } = workspaceWithMember();
    const chat = chatWith(actions, [...turns]);
    chat.$jazz.applyDiff({ state, errorText });
    renderPane(workspace.$jazz.id, `?chatId=${chat.$jazz.id}`);
    await screen.findByText("question");
    for (const what of sees) {
      if (what === "role:status") await screen.findByRole("status");
      else if (what.startsWith("label:")) await screen.findByLabelText(what.slice(6));
      else if (what.startsWith("button:")) await screen.findByRole("button", { name: what.slice(7) });
      else await screen.findByText(what);
    }
    for (const what of none) expect(screen.queryByText(what)).toBeNull();
    if (state !== "pending") expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("the message list", () => {
  it("shows the user's messages on the right, the answers on the left, and never the draft", async () => {
    const { workspace, actions } = workspaceWithMember();
    const chat = chatWith(actions, [{ role: "user", texts: ["hello there"] }, { role: "assistant", texts: ["general **kenobi**"] }], "a secret draft");
    renderPane(workspace.$jazz.id, `?chatId=${chat.$jazz.id}`);
    const user = await screen.findByText("hello there");
    expect(user.closest("[data-role]")?.getAttribute("data-role")).toBe("user");
    const answer = await screen.findByText("kenobi");
    expect(answer.tagName).toBe("STRONG");
    expect(answer.closest("[data-role]")?.getAttribute("data-role")).toBe("assistant");
    // the draft is only in the input
    expect(messageList()?.textContent).not.toContain("a secret draft");
    await waitFor(() => expect((screen.getByPlaceholderText("Ask me anything...") as HTMLTextAreaElement).value).toBe("a secret draft"));
  });

  it("shows the empty chat for a chat holding only its draft, without any run status", async () => {
    const { workspace, actions } = workspaceWithMember();
    const chat = chatWith(actions, [], "typing");
    chat.$jazz.set("state", "pending");
    renderPane(workspace.$jazz.id, `?chatId=${chat.$jazz.id}`);
    await screen.findByText("Start a conversation");
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("resolves an answer's references to definitions in its other blocks", async () => {
    const { workspace, actions } = workspaceWithMember();
    const answer = "See [the docs][d], as claimed[^1].\n\n[d]: https://x.test/docs\n\n[^1]: Source text.";
    const chat = chatWith(actions, [{ role: "user", texts: ["where?"] }, { role: "assistant", texts: [answer] }]);
    renderPane(workspace.$jazz.id, `?chatId=${chat.$jazz.id}`);
    expect((await screen.findByText("the docs")).closest("a")?.getAttribute("href")).toBe("https://x.test/docs");
    expect(screen.getByText(/Source text\./)).toBeTruthy();
    expect(messageList()?.textContent).not.toContain("[^1]");
  });

  it("follows an answer as the agent writes it", async () => {
    const { workspace, actions } = workspaceWithMember();
    const chat = chatWith(actions, [{ role: "user", texts: ["count"] }, { role: "assistant", texts: ["one"] }]);
    renderPane(workspace.$jazz.id, `?chatId=${chat.$jazz.id}`);
    await screen.findByText("one");
    const reply = chat.messages.at(-2)!;
    const loaded = await reply.$jazz.ensureLoaded({ resolve: { parts: { $each: { text: true } } } });
    const first = loaded.parts[0]!;
    act(() => {
      if (first.type === "text") first.text.$jazz.applyDiff("one two");
      loaded.parts.$jazz.push(actions.newTextPart({ text: "three" }) as never);
    });
    await screen.findByText("one two");
    await screen.findByText("three");
  });
});

describe("sending", () => {
  it("keeps keys typed between Enter and the next draft's input for that input, never in the message sent", async () => {
    vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response("{}", { status: 200 }));
    const { workspace, actions } = workspaceWithMember();
    const chat = chatWith(actions, [], "plan the offsite");
    const sentIds = draftIds(chat);
    const carried = { current: "" };
    // the input of the sent draft stays mounted, as it does in the window until the next draft's ids come
    let ids = sentIds;
    let setIds: (next: DraftIds) => void = () => {};
    function Input() {
      const [shown, set] = useState(ids);
      setIds = set;
      return <ChatInputMessage key={shown.messageId} chatId={chat.$jazz.id} {...shown} carried={carried} />;
    }
    renderPane(workspace.$jazz.id, `?chatId=${chat.$jazz.id}`, Input);
    const prompt = () => screen.getByPlaceholderText("Ask me anything...") as HTMLTextAreaElement;
    await waitFor(() => expect(prompt().value).toBe("plan the offsite"));
    fireEvent.keyDown(prompt(), { key: "Enter" });
    expect(prompt().value).toBe("");
    fireEvent.change(prompt(), { target: { value: "a" } });
    fireEvent.change(prompt(), { target: { value: "ag" } });
    expect(prompt().value).toBe("ag");
    expect(textOf(chat, sentIds.messageId)).toBe("plan the offsite");

    ids = draftIds(chat);
    expect(ids.messageId).not.toBe(sentIds.messageId);
    act(() => setIds(ids));
    await waitFor(() => expect(textOf(chat, ids.messageId)).toBe("ag"));
    expect(prompt().value).toBe("ag");
    expect(textOf(chat, sentIds.messageId)).toBe("plan the offsite");
  });
});

/** The ids of the chat's last message and its text part. */
function draftIds(chat: ReturnType<typeof chatWith>): DraftIds {
  const last = chat.messages.at(-1)!;
  return { messageId: last.$jazz.id, textPartId: last.parts![0]!.$jazz.id };
}

/** The text of the message `id` of the chat. */
function textOf(chat: ReturnType<typeof chatWith>, id: string): string | undefined {
  const part = chat.messages.find((message) => message?.$jazz.id === id)?.parts?.[0];
  return part?.$isLoaded && part.type === "text" ? part.text?.toString() : undefined;
}

describe("parts by type", () => {
  type Owner = Group;
  const text = (owner: Owner) => co.richText().create("", owner);
  const parts: { name: string; make: (owner: Owner) => unknown; shows: string[]; link?: { name: string; href: string } }[] = [
    {
      name: "a source with a title",
      make: (o) => ChatMessageSourceUrlUiPart.create({ type: "source-url", text: text(o), sourceId: "s", url: "https://tides.test/a", title: "Tide tables", providerMetadata: null }, o),
      shows: ["Tide tables"],
      link: { name: "Tide tables", href: "https://tides.test/a" },
    },
    {
      name: "a source without a title",
      make: (o) => ChatMessageSourceUrlUiPart.create({ type: "source-url", text: text(o), sourceId: "s", url: "https://tides.test/b", title: "", providerMetadata: null }, o),
      shows: ["https://tides.test/b"],
      link: { name: "https://tides.test/b", href: "https://tides.test/b" },
    },
    {
      name: "a source document",
      make: (o) =>
        ChatMessageSourceDocumentUiPart.create(
          { type: "source-document", text: text(o), sourceId: "d", mediaType: "application/pdf", title: "Report", filename: "report.pdf", providerMetadata: null },
          o,
        ),
      shows: ["report.pdf"],
    },
    {
      name: "reasoning, closed at first",
      make: (o) => ChatMessageReasoningPart.create({ type: "reasoning", text: co.richText().create("weighing the *tides*", o), state: "done" }, o),
      shows: ["Thinking"],
    },
  ];
  it.each(parts)("$name", async ({ make, shows, link }) => {
    const { workspace, actions } = workspaceWithMember();
    const chat = chatWith(actions, [{ role: "user", texts: ["q"] }, { role: "assistant", texts: [] }]);
    const reply = await chat.messages.at(-2)!.$jazz.ensureLoaded({ resolve: { parts: true } });
    reply.parts.$jazz.push(make(chat.$jazz.owner as Group) as never);
    renderPane(workspace.$jazz.id, `?chatId=${chat.$jazz.id}`);
    for (const what of shows) await screen.findByText(what);
    if (link) {
      const a = screen.getByRole("link", { name: link.name });
      expect([a.getAttribute("href"), a.getAttribute("target"), a.getAttribute("rel")]).toEqual([link.href, "_blank", "noopener noreferrer"]);
    }
  });

  it("opens a reasoning block on its trigger", async () => {
    const { workspace, actions } = workspaceWithMember();
    const chat = chatWith(actions, [{ role: "user", texts: ["q"] }, { role: "assistant", texts: [] }]);
    const reply = await chat.messages.at(-2)!.$jazz.ensureLoaded({ resolve: { parts: true } });
    reply.parts.$jazz.push(parts[3]!.make(chat.$jazz.owner as Group) as never);
    renderPane(workspace.$jazz.id, `?chatId=${chat.$jazz.id}`);
    const trigger = await screen.findByText("Thinking");
    expect(screen.queryByText("tides")).toBeNull();
    fireEvent.click(trigger);
    expect((await screen.findByText("tides")).tagName).toBe("EM");
  });

  it("draws nothing but the copy button for a message of data, file and step-start parts", async () => {
    const { workspace, actions } = workspaceWithMember();
    const chat = chatWith(actions, [{ role: "user", texts: ["q"] }, { role: "assistant", texts: [] }]);
    const owner = chat.$jazz.owner as Group;
    const reply = await chat.messages.at(-2)!.$jazz.ensureLoaded({ resolve: { parts: true } });
    reply.parts.$jazz.push(
      ChatMessageDataPart.create({ type: "data", text: text(owner), typeName: "x", id: "d", data: co.record(z.string(), co.plainText()).create({}, owner) }, owner) as never,
      ChatMessageFilePart.create({ type: "file", text: text(owner), mediaType: "image/png", filename: "a.png", url: "https://files.test/a.png" }, owner) as never,
      ChatMessageStepStartPart.create({ type: "step-start", text: text(owner) }, owner) as never,
    );
    renderPane(workspace.$jazz.id, `?chatId=${chat.$jazz.id}`);
    await screen.findByText("q");
    const answer = await waitFor(() => {
      const block = document.querySelector('[data-role="assistant"]');
      if (!block) throw new Error("no answer yet");
      return block as HTMLElement;
    });
    await waitFor(() => expect(answer.textContent).toBe("Copy message"));
  });
});

describe("copying a message", () => {
  const setup = async (writeText: (text: string) => Promise<void>) => {
    Object.defineProperty(navigator, "clipboard", { value: { writeText: vi.fn(writeText) }, configurable: true });
    const { workspace, actions } = workspaceWithMember();
    const chat = chatWith(actions, [{ role: "user", texts: ["q"] }, { role: "assistant", texts: ["first half, ", "second half"], tool: true }]);
    renderPane(workspace.$jazz.id, `?chatId=${chat.$jazz.id}`);
    await screen.findByText("second half");
    const answer = screen.getByText("second half").closest("[data-role]") as HTMLElement;
    fireEvent.click(within(answer).getByRole("button", { name: "Copy message" }));
    return { answer, writeText: navigator.clipboard.writeText as ReturnType<typeof vi.fn> };
  };

  it("puts the text parts joined on the clipboard and reads Copied for two seconds after the write", async () => {
    let finish: () => void = () => {};
    const { answer, writeText } = await setup(() => new Promise<void>((resolve) => (finish = resolve)));
    await waitFor(() => expect(writeText).toHaveBeenCalledWith("first half, second half"));
    // not yet on the clipboard: not yet "Copied"
    expect(within(answer).queryByRole("button", { name: "Copied" })).toBeNull();
    vi.useFakeTimers(); // only the fake clock moves: a slow machine cannot end the two seconds early
    try {
      await act(async () => finish());
      expect(within(answer).getByRole("button", { name: "Copied" })).toBeTruthy();
      act(() => void vi.advanceTimersByTime(1990));
      expect(within(answer).queryByRole("button", { name: "Copied" })).toBeTruthy();
      act(() => void vi.advanceTimersByTime(20));
      expect(within(answer).queryByRole("button", { name: "Copied" })).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("tells the person when the clipboard refuses, and never reads Copied", async () => {
    const { answer } = await setup(() => Promise.reject(new Error("denied")));
    await screen.findByText("Could not copy the message");
    expect(within(answer).queryByRole("button", { name: "Copied" })).toBeNull();
  });
});

describe("the tool switches", () => {
  it("hides the chip of a switch that is off, and ticking it in the menu brings the chip back", async () => {
    const { workspace, actions } = workspaceWithMember();
    const chat = chatWith(actions, []);
    const loaded = await chat.$jazz.ensureLoaded({ resolve: { config: true } });
    renderPane(workspace.$jazz.id, `?chatId=${chat.$jazz.id}`);
    // a new chat has both on; pressing a chip turns it off
    fireEvent.click(await screen.findByRole("button", { name: "Web access" }));
    fireEvent.click(await screen.findByRole("button", { name: "Note tools" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Web access" })).toBeNull());
    expect(screen.queryByRole("button", { name: "Note tools" })).toBeNull();
    expect(loaded.config.useWebSearch).toBe(false);
    expect(loaded.config.useNoteSearch).toBe(false);
    // the plus button is left; its menu turns a switch back on
    const plus = screen.getByRole("button", { name: "AI tools" });
    fireEvent.pointerDown(plus, { button: 0, pointerType: "mouse" });
    fireEvent.click(await screen.findByRole("menuitemcheckbox", { name: /Web access/ }));
    await screen.findByRole("button", { name: "Web access" });
    expect(loaded.config.useWebSearch).toBe(true);
    expect(screen.queryByRole("button", { name: "Note tools" })).toBeNull();
  });
});

describe("the header", () => {
  it("switches chats from the history, keeping the list open, and makes new chats", async () => {
    const { workspace, actions, chats } = workspaceWithMember();
    const older = chatWith(actions, [{ role: "user", texts: ["about sailing"] }, { role: "assistant", texts: ["boats"] }]);
    older.$jazz.set("title", "Sailing plans");
    const newer = chatWith(actions, [{ role: "user", texts: ["about baking"] }, { role: "assistant", texts: ["bread"] }]);
    newer.$jazz.set("title", "Baking bread");
    const router = renderPane(workspace.$jazz.id, "?mode=focus");
    // without a chat in the address, the newest chat is active
    await screen.findByText("about baking");

    fireEvent.click(screen.getByRole("button", { name: "Chat history" }));
    const search = await screen.findByPlaceholderText("Search chats...");
    // the menu is drawn outside the pane; its fuzzy filter is tried in the browser tests
    const menu = within(search.closest("[cmdk-root]") as HTMLElement);
    expect(menu.getAllByRole("option").map((o) => o.textContent)).toEqual(["Baking bread", "Sailing plans"]);
    // a press in the pane, the menu included, moves the focus to the chat first
    fireEvent.pointerDown(menu.getByRole("option", { name: "Sailing plans" }));
    await waitFor(() => expect(router.state.location.search.focus).toBe("chat"));
    fireEvent.click(menu.getByRole("option", { name: "Sailing plans" }));
    await screen.findByText("about sailing");
    expect(router.state.location.search).toEqual({ mode: "focus", chatId: older.$jazz.id, focus: "chat" });
    // still open
    expect(search.isConnected).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });

    // the chat shown has the title a new chat gets
    older.$jazz.set("title", "Chat title placeholder");
    fireEvent.click(screen.getByRole("button", { name: "New Chat" }));
    await screen.findByText("Start a conversation");
    await waitFor(() => expect(chats.length).toBe(3));
    expect(router.state.location.search.chatId).toBe(chats[0]!.$jazz.id);
    await waitFor(() => expect((screen.getByLabelText("Chat title") as HTMLInputElement).value).toBe("Chat title placeholder"));
    // typing names the new chat, not the one shown before
    fireEvent.change(screen.getByLabelText("Chat title"), { target: { value: "Fresh" } });
    expect(chats[0]!.title).toBe("Fresh");
    expect(older.title).toBe("Chat title placeholder");
  });

  it("writes the title on every keystroke", async () => {
    const { workspace, actions } = workspaceWithMember();
    const chat = chatWith(actions, []);
    renderPane(workspace.$jazz.id, `?chatId=${chat.$jazz.id}`);
    const title = (await screen.findByLabelText("Chat title")) as HTMLInputElement;
    fireEvent.change(title, { target: { value: "T" } });
    expect(chat.title).toBe("T");
    fireEvent.change(title, { target: { value: "Tr" } });
    expect(chat.title).toBe("Tr");
    // a change from elsewhere shows
    act(() => chat.$jazz.set("title", "Trip"));
    await waitFor(() => expect(title.value).toBe("Trip"));
  });
});
