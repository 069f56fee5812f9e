import { QuendelWorkspace, readText, readTexts } from "@quendelworth/jazz-schema";
import { useNavigate } from "@tanstack/react-router";
import { useCoState } from "jazz-tools/react";
import { ChevronDown, ChevronRight } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { InviteMember } from "./invite-member";
import { type MemberRecord, memberRows, type WorkspaceInList } from "./members";
import { RemoveMember } from "./remove-member";

/** A workspace's card on the list: name (renamed in place by its owner), "Select", and its members when expanded. */
export function WorkspaceOnList({ workspace, canManage }: { workspace: WorkspaceInList; canManage: boolean }) {
  const [expanded, setExpanded] = useState(false);
  const navigate = useNavigate();
  return (
    <div className="rounded-lg border bg-card p-2">
      <div className="flex items-center gap-2">
        <Button variant="ghost" size="xs" aria-label={expanded ? "Collapse" : "Expand"} onClick={() => setExpanded(!expanded)}>
          {expanded ? <ChevronDown className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />}
        </Button>
        {canManage ? (
          <Input
            aria-label="Workspace name"
            className="h-8 flex-1 border-transparent shadow-none hover:border-input"
            value={readText(workspace.name)}
            onChange={(event) => workspace.$jazz.set("name", event.target.value)}
          />
        ) : (
          <span className="flex-1 font-semibold">{readText(workspace.name)}</span>
        )}
        <Button
          variant="outline"
          size="sm"
          onClick={() => void navigate({ to: "/app/$workspaceId", params: { workspaceId: workspace.$jazz.id } })}
        >
          Select
        </Button>
      </div>
      {expanded && <WorkspaceMembers workspace={workspace} canManage={canManage} />}
    </div>
  );
}

function WorkspaceMembers({ workspace, canManage }: { workspace: WorkspaceInList; canManage: boolean }) {
  return (
    <div className="mt-2 flex flex-col gap-1 px-2">
      <div className="flex items-center justify-between">
        <h3 className="text-sm font-medium">Members</h3>
        {canManage && <InviteMember workspace={workspace} />}
      </div>
      <WorkspaceMemberList workspace={workspace} canManage={canManage} />
      <WorkspaceInvitations workspaceId={workspace.$jazz.id} />
    </div>
  );
}

function WorkspaceMemberList({ workspace, canManage }: { workspace: WorkspaceInList; canManage: boolean }) {
  const withMembers = useCoState(QuendelWorkspace, workspace.$jazz.id, {
    resolve: { members: { $each: { $onError: "catch" } } },
  });
  const records = withMembers.$isLoaded ? (Object.values(withMembers.members) as MemberRecord[]) : [];
  const group = (withMembers.$isLoaded ? withMembers : workspace).$jazz.owner;
  const rows = memberRows(group.members.map((m) => ({ id: m.id, role: m.role })), records, workspace.clerkId);
  return (
    <ul className="flex flex-col gap-1">
      {rows.map((row) => (
        <li key={row.jazzAccountId} className="flex items-center justify-between">
          <span className="text-sm font-medium">{row.name}</span>
          {row.role === "owner" ? (
            <span className="text-xs text-muted-foreground">owner</span>
          ) : (
            canManage && <RemoveMember workspace={workspace} member={row} />
          )}
        </li>
      ))}
    </ul>
  );
}

function WorkspaceInvitations({ workspaceId }: { workspaceId: string }) {
  const emails = useCoState(QuendelWorkspace, workspaceId, {
    resolve: { invitatedEmails: true },
    select: (ws) => (ws.$isLoaded ? readTexts(ws.invitatedEmails) : []),
  });
  if (emails.length === 0) return null;
  return (
    <ul className="flex flex-col gap-1">
      {emails.map((email) => (
        <li key={email} className="text-sm font-medium">
          {email} (Invitation)
        </li>
      ))}
    </ul>
  );
}
