import type Database from "better-sqlite3";
import type { AttemptRow, ClientRow, MembershipRow, OrganizationRow, SessionRow, UserRow } from "./db.ts";

/** Every statement the authentication service runs, prepared once. */
export function prepareQueries(db: Database.Database) {
  return {
    clientByToken: db.prepare<[string], ClientRow>("SELECT * FROM clients WHERE token_hash = ?"),
    clientById: db.prepare<[string], ClientRow>("SELECT * FROM clients WHERE id = ?"),
    insertClient: db.prepare("INSERT INTO clients (id, token_hash, created_at) VALUES (?, ?, ?)"),
    setClientSignUp: db.prepare("UPDATE clients SET sign_up_id = ? WHERE id = ?"),
    setClientSignIn: db.prepare("UPDATE clients SET sign_in_id = ? WHERE id = ?"),
    setClientActive: db.prepare("UPDATE clients SET last_active_session_id = ? WHERE id = ?"),
    userById: db.prepare<[string], UserRow>("SELECT * FROM users WHERE id = ?"),
    userByEmail: db.prepare<[string], UserRow>("SELECT * FROM users WHERE email = ?"),
    insertUser: db.prepare(
      "INSERT INTO users (id, email, email_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
    ),
    setUnsafe: db.prepare("UPDATE users SET unsafe_metadata = ?, updated_at = ? WHERE id = ?"),
    setPublic: db.prepare("UPDATE users SET public_metadata = ?, updated_at = ? WHERE id = ?"),
    sessionById: db.prepare<[string], SessionRow>("SELECT * FROM sessions WHERE id = ?"),
    sessionsOfClient: db.prepare<[string, number], SessionRow>(
      "SELECT * FROM sessions WHERE client_id = ? AND ended = 0 AND expire_at > ? ORDER BY created_at",
    ),
    insertSession: db.prepare(
      "INSERT INTO sessions (id, client_id, user_id, created_at, last_active_at, expire_at) VALUES (?, ?, ?, ?, ?, ?)",
    ),
    touchSession: db.prepare("UPDATE sessions SET last_active_at = ? WHERE id = ?"),
    endSessionsOfClient: db.prepare("UPDATE sessions SET ended = 1 WHERE client_id = ?"),
    attemptById: db.prepare<[string], AttemptRow>("SELECT * FROM attempts WHERE id = ?"),
    insertAttempt: db.prepare(
      "INSERT INTO attempts (id, kind, client_id, email, user_id, legal_accepted, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
    ),
    setCode: db.prepare(
      "UPDATE attempts SET code_hash = ?, code_expire_at = ?, code_attempts = 0, verification = 'unverified' WHERE id = ?",
    ),
    setAttemptResult: db.prepare(
      "UPDATE attempts SET code_attempts = ?, verification = ?, created_session_id = ?, created_user_id = ? WHERE id = ?",
    ),
    orgById: db.prepare<[string], OrganizationRow>("SELECT * FROM organizations WHERE id = ?"),
    insertOrg: db.prepare(
      "INSERT INTO organizations (id, name, slug, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
    ),
    setOrgPublic: db.prepare("UPDATE organizations SET public_metadata = ?, updated_at = ? WHERE id = ?"),
    membershipsOfUser: db.prepare<[string, number, number], MembershipRow>(
      "SELECT * FROM memberships WHERE user_id = ? ORDER BY created_at, id LIMIT ? OFFSET ?",
    ),
    countMembershipsOfUser: db.prepare<[string], { n: number }>(
      "SELECT COUNT(*) AS n FROM memberships WHERE user_id = ?",
    ),
    membershipsOfOrg: db.prepare<[string], MembershipRow>(
      "SELECT * FROM memberships WHERE org_id = ? ORDER BY created_at, id",
    ),
    upsertMembership: db.prepare(
      `INSERT INTO memberships (id, org_id, user_id, role, created_at) VALUES (?, ?, ?, ?, ?)
       ON CONFLICT (org_id, user_id) DO UPDATE SET role = excluded.role`,
    ),
    deleteMembership: db.prepare("DELETE FROM memberships WHERE org_id = ? AND user_id = ?"),
    pendingByEmail: db.prepare<[string], { email: string; public_metadata: string }>(
      "SELECT * FROM pending_metadata WHERE email = ?",
    ),
    setPending: db.prepare(
      `INSERT INTO pending_metadata (email, public_metadata, updated_at) VALUES (?, ?, ?)
       ON CONFLICT (email) DO UPDATE SET public_metadata = excluded.public_metadata, updated_at = excluded.updated_at`,
    ),
    deletePending: db.prepare("DELETE FROM pending_metadata WHERE email = ?"),
  };
}

export type Queries = ReturnType<typeof prepareQueries>;
