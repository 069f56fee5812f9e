import { Chat, ChatMessage, QuendelWorkspace } from "@quendelworth/jazz-schema";
import type { Account } from "jazz-tools";

// Who may start a run on which chat. Decided only from what members cannot write: the
// workspace's group roles, the member records (the backend's), and each record's owner group.

export type RunRequest = { chatId: string; workspaceId: string; replyMessageId: string };
export type Refusal = { ok: false; status: 403 | 404; message: string };
export type Accepted = { ok: true; memberChatsId: string };

const refuse = (status: 403 | 404, message: string): Refusal => ({ ok: false, status, message });

/** How long a just-sent chat or message may take to reach the backend. */
const ARRIVAL_MS = 3_000;

async function soon<T>(look: () => Promise<T | null>, ms = ARRIVAL_MS): Promise<T | null> {
  const deadline = Date.now() + ms;
  for (;;) {
    const found = await look().catch(() => null);
    if (found !== null || Date.now() >= deadline) return found;
    await new Promise((r) => setTimeout(r, 10));
  }
}

const isRecordId = (id: string) => /^co_z[A-Za-z0-9]+$/.test(id);

export async function checkRunRequest(worker: Account, clerkUserId: string, req: RunRequest): Promise<Accepted | Refusal> {
  const noWorkspace = refuse(404, "This workspace cannot be found.");
  const noChat = refuse(404, "This chat cannot be found among your chats in this workspace.");
  const noReply = refuse(404, "The reply message cannot be found in this chat.");
  if (!isRecordId(req.workspaceId)) return noWorkspace;
  if (!isRecordId(req.chatId)) return noChat;
  if (!isRecordId(req.replyMessageId)) return noReply;

  const workspace = await QuendelWorkspace.load(req.workspaceId, { loadAs: worker, resolve: { members: { $each: { $onError: "catch" } } } }).catch(() => null);
  if (!workspace?.$isLoaded || workspace.$jazz.owner.myRole() !== "admin") return noWorkspace;
  const member = workspace.members[clerkUserId];
  const role = member?.$isLoaded && member.jazzAccountId ? workspace.$jazz.owner.getRoleOf(member.jazzAccountId as never) : undefined;
  if (!member?.$isLoaded || member.deleted || !role || !["reader", "writer", "admin", "manager"].includes(role)) {
    return refuse(403, "You are not a member of this workspace.");
  }

  const found = await soon(async () => {
    const loaded = await member.$jazz.ensureLoaded({ resolve: { chats: true } });
    return (loaded.chats.$jazz.raw.asArray() as string[]).includes(req.chatId) ? loaded.chats : null;
  });
  if (!found) return noChat;
  const chat = await Chat.load(req.chatId, { loadAs: worker, resolve: { messages: true } });
  // a member may list another member's chat in their own list; its owner group gives it away
  if (!chat.$isLoaded || chat.$jazz.owner.$jazz.id !== found.$jazz.owner.$jazz.id) return noChat;

  const inChat = await soon(async () => {
    const fresh = await Chat.load(req.chatId, { loadAs: worker, resolve: { messages: true } });
    return fresh.$isLoaded && (fresh.messages.$jazz.raw.asArray() as string[]).includes(req.replyMessageId) ? true : null;
  });
  if (!inChat) return noReply;
  const reply = await ChatMessage.load(req.replyMessageId, { loadAs: worker });
  if (!reply.$isLoaded) return noReply;
  if (reply.role !== "assistant") return refuse(403, "The reply message must be an assistant message of this chat.");
  return { ok: true, memberChatsId: found.$jazz.id };
}
