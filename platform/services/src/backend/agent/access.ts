import { ChatList, ChatMessage, QuendelWorkspace, QuendelWorkspaceMember } from "@quendelworth/jazz-schema";
import type { RunChatBody } from "@quendelworth/shared-model";
import type { Account } from "jazz-tools";
import { MembersRecord } from "../procedures/workspaces.ts";
import { AgentScope, idsIn, ownerGroupOf, privateTo, refIn, type ScopeIds } from "./scope.ts";

// Who may start a run on which chat. Decided only from what members cannot write: the
// backend's own table of members (user and sync account), the workspace's group roles, and
// each record's owner group. The answer binds the run to one member in one workspace.

export type Refusal = { ok: false; status: 403 | 404; message: string };
export type Accepted = { ok: true; scope: ScopeIds };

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
  req: RunChatBody,
  membersOf: MembersOf,
): Promise<Accepted | Refusal> {
  const noWorkspace = refuse(404, "This workspace cannot be found.");
  const noChat = refuse(404, "This chat cannot be found among your chats in this workspace.");
  const noReply = refuse(404, "The reply message cannot be found in this chat.");
  if (!isRecordId(req.workspaceId)) return noWorkspace;
  if (!isRecordId(req.chatId)) return noChat;
  if (!isRecordId(req.replyMessageId)) return noReply;

  const workspace = await QuendelWorkspace.load(req.workspaceId, { loadAs: worker }).catch(() => null);
  if (!workspace?.$isLoaded || workspace.$jazz.owner.myRole() !== "admin") return noWorkspace;
  const workspaceGroup = ownerGroupOf(workspace);
  const administered = await membersOf(worker, req.workspaceId);
  if (!administered || !workspaceGroup) return noWorkspace;
  // the member record is read from the backend's own members record, never through the
  // workspace's reference, which members can write
  const known = administered.members.find((m) => m.userId === clerkUserId);
  const record = known ? await MembersRecord.load(administered.membersId, { loadAs: worker }).catch(() => null) : null;
  const memberId = record?.$isLoaded ? refIn(record, clerkUserId) : null;
  const member = memberId ? await QuendelWorkspaceMember.load(memberId, { loadAs: worker }).catch(() => null) : null;
  const role = known ? workspace.$jazz.owner.getRoleOf(known.accountId as never) : undefined;
  if (!known || !member?.$isLoaded || member.deleted || !role || !["reader", "writer", "admin", "manager"].includes(role)) {
    return refuse(403, "You are not a member of this workspace.");
  }
  // the member's chats live in a group only the backend and the member write; the record's
  // reference to its chat list is the member's to change, so the list must be of that group too
  const memberGroup = member.$jazz.owner;
  if (!privateTo(memberGroup, worker, known.accountId)) return noChat;
  const scope = new AgentScope(worker, {
    workspaceId: req.workspaceId,
    workspaceGroup,
    memberGroup: memberGroup.$jazz.id,
    clerkUserId,
    membersId: administered.membersId,
    members: administered.members,
    chatsId: "",
    chatId: req.chatId,
  });

  const chatsId = await soon(async () => {
    const fresh = await member.$jazz.ensureLoaded({ resolve: {} });
    const id = refIn(fresh, "chats");
    if (!id || (await scope.ownerOf(id)) !== scope.ids.memberGroup) return null;
    const list = await ChatList.load(id, { loadAs: worker });
    return list.$isLoaded && idsIn(list).includes(req.chatId) ? id : null;
  });
  if (!chatsId) return noChat;
  const chat = await scope.chatRecord(req.chatId);
  if (!chat) return noChat;

  const inChat = await soon(async () => {
    const fresh = await scope.chatRecord(req.chatId);
    return fresh && idsIn(fresh.messages).includes(req.replyMessageId) ? true : null;
  });
  if (!inChat) return noReply;
  const reply = await scope.load<{ role: string }>(ChatMessage, req.replyMessageId, scope.ids.memberGroup, { parts: true });
  if (!reply) return noReply;
  if (reply.role !== "assistant") return refuse(403, "The reply message must be an assistant message of this chat.");
  return { ok: true, scope: { ...scope.ids, chatsId } };
}
