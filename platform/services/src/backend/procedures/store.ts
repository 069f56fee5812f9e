import fs from "node:fs";
import path from "node:path";
import { emailKey, normalEmail } from "../../auth/email.ts";
import { openDatabase } from "../../sqlite-driver.ts";

/**
 * The backend's own record of who owns, who is invited to and who belongs to
 * each workspace, and which sync account belongs to which user. Members can
 * write the workspace records in the sync service, so every decision is taken
 * from here; the records only show these facts to the app.
 */
export type WorkspaceRow = {
  id: string;
  ownerId: string;
  /** The user who created it; in a team workspace they cannot be removed. Empty when taken over from older data. */
  createdBy: string;
  /** The backend's members record and invitation list, which only the backend writes. */
  membersId: string;
  invitationsId: string;
};

export type MemberRow = { userId: string; accountId: string };

export { emailKey } from "../../auth/email.ts";

const SCHEMA = `
CREATE TABLE IF NOT EXISTS workspaces (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  created_by TEXT NOT NULL,
  members_id TEXT NOT NULL,
  invitations_id TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS workspace_members (
  workspace_id TEXT NOT NULL REFERENCES workspaces(id),
  user_id TEXT NOT NULL,
  account_id TEXT NOT NULL,
  PRIMARY KEY (workspace_id, user_id)
);
CREATE TABLE IF NOT EXISTS workspace_invitations (
  workspace_id TEXT NOT NULL REFERENCES workspaces(id),
  email_key TEXT NOT NULL,
  email TEXT NOT NULL,
  PRIMARY KEY (workspace_id, email_key)
);
CREATE TABLE IF NOT EXISTS account_bindings (
  user_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL UNIQUE,
  bound_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS agent_runs (
  chat_id TEXT PRIMARY KEY,
  scope TEXT NOT NULL,
  started_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS create_requests (
  user_id TEXT NOT NULL,
  request_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  PRIMARY KEY (user_id, request_id)
);
`;

/** Invitations keyed before the one address comparison: keyed by it now; a duplicate of another key goes. */
function rekeyInvitations(db: ReturnType<typeof openDatabase>) {
  const rows = db.prepare<[], { workspace_id: string; email_key: string; email: string }>("SELECT * FROM workspace_invitations").all();
  const stale = rows.filter((r) => r.email_key !== emailKey(r.email));
  if (stale.length === 0) return;
  const rekey = db.prepare("UPDATE OR IGNORE workspace_invitations SET email_key = ? WHERE workspace_id = ? AND email_key = ?");
  const drop = db.prepare("DELETE FROM workspace_invitations WHERE workspace_id = ? AND email_key = ?");
  db.transaction(() => {
    for (const r of stale) {
      if (rekey.run(emailKey(r.email), r.workspace_id, r.email_key).changes === 0) drop.run(r.workspace_id, r.email_key);
    }
  })();
}

export function backendDbFile(dataDir: string) {
  return path.join(dataDir, "backend", "backend.db");
}

export function openBackendStore(file: string) {
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  const db = openDatabase(file);
  db.exec(SCHEMA);
  rekeyInvitations(db);
  const q = {
    workspaceIds: db.prepare<[], { id: string }>("SELECT id FROM workspaces ORDER BY rowid"),
    workspace: db.prepare<[string], { id: string; owner_id: string; created_by: string; members_id: string; invitations_id: string }>(
      "SELECT id, owner_id, created_by, members_id, invitations_id FROM workspaces WHERE id = ?",
    ),
    addWorkspace: db.prepare(
      "INSERT INTO workspaces (id, owner_id, created_by, members_id, invitations_id, created_at) VALUES (?, ?, ?, ?, ?, ?)",
    ),
    members: db.prepare<[string], { user_id: string; account_id: string }>(
      "SELECT user_id, account_id FROM workspace_members WHERE workspace_id = ? ORDER BY rowid",
    ),
    putMember: db.prepare(
      "INSERT INTO workspace_members (workspace_id, user_id, account_id) VALUES (?, ?, ?) " +
        "ON CONFLICT (workspace_id, user_id) DO UPDATE SET account_id = excluded.account_id",
    ),
    removeMember: db.prepare("DELETE FROM workspace_members WHERE workspace_id = ? AND user_id = ?"),
    invitations: db.prepare<[string], { email: string }>(
      "SELECT email FROM workspace_invitations WHERE workspace_id = ? ORDER BY rowid",
    ),
    addInvitation: db.prepare("INSERT OR IGNORE INTO workspace_invitations (workspace_id, email_key, email) VALUES (?, ?, ?)"),
    removeInvitation: db.prepare("DELETE FROM workspace_invitations WHERE workspace_id = ? AND email_key = ?"),
    bindingOfUser: db.prepare<[string], { account_id: string }>("SELECT account_id FROM account_bindings WHERE user_id = ?"),
    bindingOfAccount: db.prepare<[string], { user_id: string }>("SELECT user_id FROM account_bindings WHERE account_id = ?"),
    bind: db.prepare("INSERT INTO account_bindings (user_id, account_id, bound_at) VALUES (?, ?, ?)"),
    request: db.prepare<[string, string], { workspace_id: string }>(
      "SELECT workspace_id FROM create_requests WHERE user_id = ? AND request_id = ?",
    ),
    addRequest: db.prepare("INSERT INTO create_requests (user_id, request_id, workspace_id) VALUES (?, ?, ?)"),
    beginRun: db.prepare("INSERT OR REPLACE INTO agent_runs (chat_id, scope, started_at) VALUES (?, ?, ?)"),
    endRun: db.prepare("DELETE FROM agent_runs WHERE chat_id = ?"),
    openRuns: db.prepare<[], { scope: string }>("SELECT scope FROM agent_runs ORDER BY started_at"),
  };

  return {
    workspaceIds(): string[] {
      return q.workspaceIds.all().map((r) => r.id);
    },
    workspace(id: string): WorkspaceRow | null {
      const row = q.workspace.get(id);
      return row
        ? { id: row.id, ownerId: row.owner_id, createdBy: row.created_by, membersId: row.members_id, invitationsId: row.invitations_id }
        : null;
    },
    /** Records a workspace with its first members and invitations, all at once. */
    addWorkspace: db.transaction(
      (row: WorkspaceRow, members: MemberRow[], invitations: string[] = [], request?: { userId: string; requestId: string }) => {
        q.addWorkspace.run(row.id, row.ownerId, row.createdBy, row.membersId, row.invitationsId, Date.now());
        for (const m of members) q.putMember.run(row.id, m.userId, m.accountId);
        for (const email of invitations) q.addInvitation.run(row.id, emailKey(email), normalEmail(email));
        if (request) q.addRequest.run(request.userId, request.requestId, row.id);
      },
    ),
    members(workspaceId: string): MemberRow[] {
      return q.members.all(workspaceId).map((r) => ({ userId: r.user_id, accountId: r.account_id }));
    },
    putMember(workspaceId: string, member: MemberRow) {
      q.putMember.run(workspaceId, member.userId, member.accountId);
    },
    removeMember(workspaceId: string, userId: string) {
      q.removeMember.run(workspaceId, userId);
    },
    invitations(workspaceId: string): string[] {
      return q.invitations.all(workspaceId).map((r) => r.email);
    },
    isInvited(workspaceId: string, addresses: string[]) {
      const invited = new Set(q.invitations.all(workspaceId).map((r) => emailKey(r.email)));
      return addresses.some((address) => invited.has(emailKey(address)));
    },
    addInvitation(workspaceId: string, email: string) {
      q.addInvitation.run(workspaceId, emailKey(email), normalEmail(email));
    },
    removeInvitations(workspaceId: string, addresses: string[]) {
      for (const address of addresses) q.removeInvitation.run(workspaceId, emailKey(address));
    },
    accountOfUser(userId: string): string | null {
      return q.bindingOfUser.get(userId)?.account_id ?? null;
    },
    userOfAccount(accountId: string): string | null {
      return q.bindingOfAccount.get(accountId)?.user_id ?? null;
    },
    /** The first binding wins: answers the account now bound to the user, or null when the account belongs to someone else. */
    bind: db.transaction((userId: string, accountId: string): string | null => {
      const bound = q.bindingOfUser.get(userId)?.account_id;
      if (bound) return bound;
      if (q.bindingOfAccount.get(accountId)) return null;
      q.bind.run(userId, accountId, Date.now());
      return accountId;
    }),
    /** The workspace made for an earlier call with the same request id, if any. */
    requested(userId: string, requestId: string): string | null {
      return q.request.get(userId, requestId)?.workspace_id ?? null;
    },
    /** The assistant's runs under way, with what each was bound to when the backend accepted it. */
    runs: {
      begin(chatId: string, scope: object) {
        q.beginRun.run(chatId, JSON.stringify(scope), Date.now());
      },
      end(chatId: string) {
        q.endRun.run(chatId);
      },
      open<T>(): T[] {
        return q.openRuns.all().map((r) => JSON.parse(r.scope) as T);
      },
    },
    close() {
      db.close();
    },
  };
}

export type BackendStore = ReturnType<typeof openBackendStore>;
