import { Chat, ChatMessage, QuendelWorkspace } from "@quendelworth/jazz-schema";
import type { Account } from "jazz-tools";
import { MembersRecord } from "../procedures/workspaces.ts";

// Who may start a run on which chat. Decided only from what members cannot write: the
// backend's own table of members (user and sync account), the workspace's group roles, and
// each record's owner group.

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

/** The workspace's members from the backend's own table; null when it does not administer it. */
export type MembersOf = (
  worker: Account,
  workspaceId: string,
) => Promise<{ membersId: string; members: { userId: string; accountId: string }[] } | null>;

export async function checkRunRequest(
  worker: Account,
  clerkUserId: string,
  req: RunRequest,
  membersOf: MembersOf,
): Promise<Accepted | Refusal> {
  const noWorkspace = refuse(404, "This workspace cannot be found.");
  const noChat = refuse(404, "This chat cannot be found among your chats in this workspace.");
  const noReply = refuse(404, "The reply message cannot be found in this chat.");
  if (!isRecordId(req.workspaceId)) return noWorkspace;
  if (!isRecordId(req.chatId)) return noChat;
  if (!isRecordId(req.replyMessageId)) return noReply;

  const workspace = await QuendelWorkspace.load(req.workspaceId, { loadAs: worker, resolve: { members: { $each: { $onError: "catch" } } } }).catch(() => null);
  if (!workspace?.$isLoaded || workspace.$jazz.owner.myRole() !== "admin") return noWorkspace;
  const administered = await membersOf(worker, req.workspaceId);
  if (!administered) return noWorkspace;
  // the member record is read from the backend's own members record, never through the
  // workspace's reference, which members can write
  const known = administered.members.find((m) => m.userId === clerkUserId);
  const record = known
    ? await MembersRecord.load(administered.membersId, { loadAs: worker, resolve: { $each: { $onError: "catch" } } }).catch(() => null)
    : null;
  const member = record?.$isLoaded ? record[clerkUserId] : undefined;
  const role = known ? workspace.$jazz.owner.getRoleOf(known.accountId as never) : undefined;
  if (!known || !member?.$isLoaded || member.deleted || !role || !["reader", "writer", "admin", "manager"].includes(role)) {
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
