// The workspace list's data: a workspace as the list holds it and the rows of its members.
import { readMember, type QuendelWorkspace } from "@quendelworth/jazz-schema";
import type { co } from "jazz-tools";

export type WorkspaceInList = co.loaded<typeof QuendelWorkspace>;

export const UNKNOWN_CLERK_USER_ID = "unknown_clerk_user_id";
export const UNNAMED_MEMBER = "<unnamed member>";

type GroupMember = { id: string; role: string };
export type MemberRecord = { $isLoaded: boolean; jazzAccountId?: unknown; clerkId?: unknown; name?: unknown } | null | undefined;

export type MemberRow = { jazzAccountId: string; clerkUserId: string; name: string; role: "owner" | "member" };

/**
 * One row per member of the owning group but its admin (the backend's own
 * account), named by the first member record of that account.
 */
export const memberRows = (groupMembers: GroupMember[], records: MemberRecord[], workspaceClerkId: string): MemberRow[] =>
  groupMembers
    .filter((m) => m.role !== "admin" && m.role !== "revoked")
    .map((m) => {
      const found = records.find((r) => r?.$isLoaded && readMember(r).jazzAccountId === m.id);
      const record = found ? readMember(found) : null;
      return {
        jazzAccountId: m.id,
        clerkUserId: record?.clerkId || UNKNOWN_CLERK_USER_ID,
        name: record?.name || UNNAMED_MEMBER,
        role: record?.clerkId && record.clerkId === workspaceClerkId ? "owner" : "member",
      };
    });
