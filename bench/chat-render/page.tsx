// A reply streamed into the chat pane's message list in the browser: per write, how long until
// React has committed it and how many message parts rendered again; beside it, the same text
// drawn from plain React state by one Markdown view.
import "@/index.css";
import { type Clerk, ClerkProvider } from "@quendelworth/auth-client";
import { ChatList, QuendelAccount, QuendelWorkspaceMember } from "@quendelworth/jazz-schema";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";
import { workspaceChatActions } from "@quendelworth/shared-model";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import { type Account, Group } from "jazz-tools";
import { JazzTestProvider } from "jazz-tools/react/testing";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { quendelMarkdownComponents } from "@/components/app-markdown";
import { ChatMessagesDisplay, RenderTextUiPart } from "@/components/app-ai-chat/chat-messages";
import { Markdown } from "@/components/ui/markdown";
import { WorkspaceSearchParamsSchema } from "@/lib/workspace/search-params";
import { median, percentile } from "@quendelworth/utils/bench-stats";

const WORDS = Number(new URLSearchParams(location.search).get("words") ?? 5000);
const WORDS_PER_WRITE = 25;
const WRITE_EVERY_MS = 50;

type Hook = { onCommit?: (root: { current: Fiber }) => void };
type Fiber = { type: unknown; flags: number; alternate: Fiber | null; child: Fiber | null; sibling: Fiber | null };
const hook = (window as unknown as { __REACT_DEVTOOLS_GLOBAL_HOOK__: Hook }).__REACT_DEVTOOLS_GLOBAL_HOOK__;

/**
 * Text parts that rendered again in a commit. A subtree React left alone keeps the child it had
 * (and the flags of its last render), so the walk goes only where a fiber's child changed.
 */
function renderedParts(root: { current: Fiber }): number {
  let count = 0;
  const walk = (fiber: Fiber) => {
    for (let child = fiber.child; child; child = child.sibling) {
      const before = child.alternate;
      if (!before) continue; // mounted now: a new part, not one drawn again
      if (child.type === RenderTextUiPart && child.flags & 1) count++;
      if (child.child !== before.child) walk(child);
    }
  };
  walk(root.current);
  return count;
}

const sentence = (i: number) => `Word${i} `;
/** The answer after `n` words: paragraphs of 60 words. */
const textAfter = (n: number) => {
  let text = "";
  for (let i = 0; i < n; i++) text += sentence(i) + (i % 60 === 59 ? "\n\n" : "");
  return text;
};


const nextCommit = () =>
  new Promise<{ at: number; parts: number }>((resolve) => {
    hook.onCommit = (root) => {
      hook.onCommit = undefined;
      resolve({ at: performance.now(), parts: renderedParts(root) });
    };
  });

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function chatRun(container: HTMLElement) {
  await setupJazzTestSync();
  const alice = (await createJazzTestAccount({ AccountSchema: QuendelAccount, isCurrentActiveAccount: true })) as unknown as Account;
  const group = Group.create({ owner: alice });
  const workspace = newTestWorkspace(group);
  const chats = ChatList.create([], group);
  workspace.members.$jazz.set(
    "user_alice",
    QuendelWorkspaceMember.create({ version: 3, deleted: false, name: "A", clerkId: "user_alice", jazzAccountId: alice.$jazz.id, profile: "", chats }, group),
  );
  const actions = workspaceChatActions({ workspaceId: workspace.$jazz.id, clerkUserId: "user_alice", chats: chats as never });
  const chat = actions.createChat({});
  // an earlier turn with a few parts, the question, then the reply being written
  const earlier = actions.newAiMessage();
  for (const text of ["An earlier answer.", "With a second part.", "And a third."]) earlier.parts.$jazz.push(actions.newTextPart({ text }) as never);
  const reply = actions.newAiMessage();
  const part = actions.newTextPart({ text: "" });
  reply.parts.$jazz.push(part as never);
  reply.parts.$jazz.push(actions.newTextPart({ text: "A part written before." }) as never);
  chat.messages.$jazz.splice(0, 0, actions.newHumanMessage({ text: "earlier question" }) as never, earlier as never, actions.newHumanMessage({ text: "tell me" }) as never, reply as never);
  chat.$jazz.set("state", "ai");

  const clerk = {
    publishableKey: "pk_bench",
    loaded: true,
    user: { id: "user_alice", publicMetadata: {} },
    session: { id: "s", getToken: async () => "t" },
    addListener: (cb: (s: unknown) => void) => (cb({}), () => {}),
  } as unknown as Clerk;
  const root = createRootRoute({ component: Outlet });
  const ws = createRoute({
    getParentRoute: () => root,
    path: "/app/$workspaceId",
    validateSearch: (s) => WorkspaceSearchParamsSchema.parse(s),
    component: () => <ChatMessagesDisplay chatId={chat.$jazz.id} />,
  });
  const router = createRouter({ routeTree: root.addChildren([ws]), history: createMemoryHistory({ initialEntries: [`/app/${workspace.$jazz.id}`] }) });
  createRoot(container).render(
    <ClerkProvider clerk={clerk}>
      <JazzTestProvider account={alice as never}>
        <QueryClientProvider client={new QueryClient()}>
          <RouterProvider router={router} />
        </QueryClientProvider>
      </JazzTestProvider>
    </ClerkProvider>,
  );
  while (!container.textContent?.includes("A part written before.")) await pause(20);
  await pause(200);

  const times: number[] = [];
  const parts: number[] = [];
  for (let n = WORDS_PER_WRITE; n <= WORDS; n += WORDS_PER_WRITE) {
    const text = textAfter(n);
    const committed = nextCommit();
    // the sync framework tells its readers within the write; from its end, the time is React's
    part.text.$jazz.applyDiff(text);
    const start = performance.now();
    performance.mark("qw:chat:write");
    const { at, parts: rendered } = await committed;
    performance.measure("qw:chat:render-update", { start });
    times.push(at - start);
    parts.push(rendered);
    await pause(WRITE_EVERY_MS);
  }
  return { times, parts };
}

async function baselineRun(container: HTMLElement) {
  let setText: (text: string) => void = () => {};
  function Plain() {
    const [text, set] = useState("");
    setText = set;
    return (
      <Markdown className="prose prose-sm max-w-none" components={quendelMarkdownComponents}>
        {text}
      </Markdown>
    );
  }
  const root = createRoot(container);
  flushSync(() => root.render(<PlainRouter>{<Plain />}</PlainRouter>));
  await pause(200);
  const times: number[] = [];
  for (let n = WORDS_PER_WRITE; n <= WORDS; n += WORDS_PER_WRITE) {
    const text = textAfter(n);
    const committed = nextCommit();
    const start = performance.now();
    setText(text);
    const { at } = await committed;
    times.push(at - start);
    await pause(WRITE_EVERY_MS);
  }
  return { times };
}

function PlainRouter({ children }: { children: React.ReactNode }) {
  const [router] = useState(() => {
    const root = createRootRoute({ component: () => <>{children}</> });
    return createRouter({ routeTree: root, history: createMemoryHistory({ initialEntries: ["/"] }) });
  });
  return <RouterProvider router={router} />;
}

async function main() {
  const a = document.createElement("div");
  const b = document.createElement("div");
  document.getElementById("root")!.append(a, b);
  const baseline = await baselineRun(b);
  b.remove();
  const chat = await chatRun(a);
  (window as unknown as { __FIGURES__: unknown }).__FIGURES__ = {
    writes: chat.times.length,
    words: WORDS,
    chat: { p95: percentile(chat.times, 95), median: median(chat.times) },
    baseline: { p95: percentile(baseline.times, 95), median: median(baseline.times) },
    parts: { max: Math.max(...chat.parts), median: median(chat.parts), total: chat.parts.reduce((x, y) => x + y, 0) },
  };
}

main().catch((error) => {
  (window as unknown as { __FIGURES__: unknown }).__FIGURES__ = { error: String(error?.stack ?? error) };
});
