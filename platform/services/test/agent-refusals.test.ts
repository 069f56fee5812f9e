import { Chat } from "@quendelworth/jazz-schema";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chatResolve, prepareTurn, startAgentCloud, type AgentCloud, type ChatPerson, type Chatter } from "./agent-fixture.ts";

// Who may start a run: every refusal answers with the envelope's error and writes nothing.

let env: AgentCloud;
let alice: Chatter;
let bob: ChatPerson;
let eve: Chatter;
let replyMessageId: string;
let userMessageId: string;
let otherChatReplyId: string;

beforeAll(async () => {
  env = await startAgentCloud();
  alice = await env.chatter("alice@example.com");
  eve = await env.chatter("eve@example.com");
  bob = await env.signUp("bob@example.com");
  // Bob is a member of Alice's workspace
  await alice.trpc.inviteToWorkspace.mutate({ emailAddress: bob.email, workspaceClerkId: alice.userId, workspaceId: alice.workspaceId });
  await bob.trpc.acceptInvite.mutate({ workspaceId: alice.workspaceId });

  ({ replyMessageId } = await prepareTurn(alice, "hello"));
  const chat = await Chat.load(alice.chat.$jazz.id, { loadAs: alice.account, resolve: { messages: true } });
  if (!chat.$isLoaded) throw new Error("not loaded");
  userMessageId = chat.messages.at(-3)!.$jazz.id;
  // a reply message of another chat of Alice's
  const other = alice.actions.createChat({});
  const otherReply = alice.actions.newAiMessage();
  other.messages.$jazz.unshift(otherReply);
  otherChatReplyId = otherReply.$jazz.id;
  await Promise.all([alice.account, bob.account].map((a) => a.$jazz.waitForAllCoValuesSync({ timeout: 10_000 })));
}, 120_000);
afterAll(async () => env?.stop());

/** What a run would change: the chat's fields and every message with its parts. */
const snapshot = async () => {
  const chat = await Chat.load(alice.chat.$jazz.id, { loadAs: alice.account, resolve: chatResolve });
  if (!chat.$isLoaded) throw new Error("not loaded");
  return JSON.stringify(chat.toJSON());
};

type Row = { name: string; token: () => Promise<string | null>; body: () => Record<string, string>; status: number; error: RegExp };

const good = () => ({ chatId: alice.chat.$jazz.id, workspaceId: alice.workspaceId, replyMessageId });

const rows: Row[] = [
  { name: "no token", token: async () => null, body: good, status: 401, error: /no bearer token/ },
  { name: "a token of the wrong template", token: () => alice.token(), body: good, status: 401, error: /template "qw-main"/ },
  { name: "a non-member's token", token: () => eve.token("qw-main"), body: good, status: 403, error: /not a member of this workspace/ },
  { name: "another member's chat", token: () => bob.token("qw-main"), body: good, status: 404, error: /chat cannot be found/ },
  { name: "a reply message outside the chat", token: () => alice.token("qw-main"), body: () => ({ ...good(), replyMessageId: otherChatReplyId }), status: 404, error: /reply message cannot be found/ },
  { name: "a user message as reply", token: () => alice.token("qw-main"), body: () => ({ ...good(), replyMessageId: userMessageId }), status: 403, error: /must be an assistant message/ },
  { name: "a chat of another workspace", token: () => alice.token("qw-main"), body: () => ({ ...good(), workspaceId: eve.workspaceId }), status: 403, error: /not a member/ },
  { name: "an id that is no record id", token: () => alice.token("qw-main"), body: () => ({ ...good(), chatId: "../../etc" }), status: 404, error: /chat cannot be found/ },
  { name: "a body without the reply message", token: () => alice.token("qw-main"), body: () => ({ chatId: alice.chat.$jazz.id, workspaceId: alice.workspaceId }), status: 400, error: /replyMessageId/ },
];

describe("run requests that are refused", () => {
  it.each(rows)("$name", async ({ token, body, status, error }) => {
    const before = await snapshot();
    const answer = await env.runChat(await token(), body());
    expect(answer.status).toBe(status);
    expect(answer.body).toMatchObject({ data: null, error: { message: expect.stringMatching(error) } });
    await new Promise((r) => setTimeout(r, 400));
    expect(await snapshot()).toBe(before);
  }, 60_000);

  it("another member's chat put into one's own chat list is refused too", async () => {
    // Bob puts Alice's chat into his own list, which he may write; the chat's owner gives it away
    const bobChats = await env.memberChats(bob.account, alice.workspaceId, bob.userId);
    const aliceChat = await Chat.load(alice.chat.$jazz.id, { loadAs: bob.account });
    if (!aliceChat.$isLoaded) throw new Error("Bob cannot read the chat");
    bobChats.$jazz.unshift(aliceChat);
    await bob.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    const before = await snapshot();
    const answer = await env.runChat(await bob.token("qw-main"), good());
    expect(answer).toMatchObject({ status: 404, body: { error: { message: expect.stringMatching(/chat cannot be found/) } } });
    await new Promise((r) => setTimeout(r, 400));
    expect(await snapshot()).toBe(before);
  }, 60_000);

  it("the owner of the chat is answered 202", async () => {
    expect(await env.runChat(await alice.token("qw-main"), good())).toMatchObject({ status: 202, body: { data: { accepted: true }, error: null } });
  }, 60_000);
});
