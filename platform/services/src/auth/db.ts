import type Database from "better-sqlite3";
import { normalEmail } from "./email.ts";

const SCHEMA = [
  `CREATE TABLE IF NOT EXISTS clients (
    id TEXT PRIMARY KEY,
    token_hash TEXT NOT NULL UNIQUE,
    last_active_session_id TEXT,
    sign_in_id TEXT,
    sign_up_id TEXT,
    created_at INTEGER NOT NULL
  )`,
  // Addresses are stored composed (normalEmail); NOCASE folds ASCII letters only, so equal
  // addresses here are what emailKey calls one person.
  `CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    email_id TEXT NOT NULL,
    username TEXT,
    first_name TEXT,
    last_name TEXT,
    public_metadata TEXT NOT NULL DEFAULT '{}',
    unsafe_metadata TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS sessions (
    id TEXT PRIMARY KEY,
    client_id TEXT NOT NULL REFERENCES clients(id),
    user_id TEXT NOT NULL REFERENCES users(id),
    ended INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    last_active_at INTEGER NOT NULL,
    expire_at INTEGER NOT NULL
  )`,
  "CREATE INDEX IF NOT EXISTS sessions_by_client ON sessions (client_id)",
  // One row per sign-up or sign-in attempt; kind is "sign_up" or "sign_in".
  `CREATE TABLE IF NOT EXISTS attempts (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    client_id TEXT NOT NULL REFERENCES clients(id),
    email TEXT NOT NULL,
    user_id TEXT,
    legal_accepted INTEGER NOT NULL DEFAULT 0,
    code_hash TEXT,
    code_expire_at INTEGER,
    code_attempts INTEGER NOT NULL DEFAULT 0,
    verification TEXT NOT NULL DEFAULT 'unverified',
    created_session_id TEXT,
    created_user_id TEXT,
    created_at INTEGER NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS organizations (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    slug TEXT,
    public_metadata TEXT NOT NULL DEFAULT '{}',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS memberships (
    id TEXT PRIMARY KEY,
    org_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
    user_id TEXT NOT NULL REFERENCES users(id),
    role TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    UNIQUE (org_id, user_id)
  )`,
  "CREATE INDEX IF NOT EXISTS memberships_by_user ON memberships (user_id)",
  // Public metadata kept for an address without an account; a sign-up with it starts from it.
  `CREATE TABLE IF NOT EXISTS pending_metadata (
    email TEXT PRIMARY KEY COLLATE NOCASE,
    public_metadata TEXT NOT NULL,
    updated_at INTEGER NOT NULL
  )`,
];

export function migrateAuthDb(db: Database.Database) {
  db.transaction(() => {
    for (const sql of SCHEMA) db.prepare(sql).run();
    // addresses stored before they were composed: composed now, unless that spelling is taken
    for (const [table, key] of [["users", "id"], ["pending_metadata", "email"], ["attempts", "id"]] as const) {
      const rows = db.prepare<[], { key: string; email: string }>(`SELECT ${key} AS key, email FROM ${table}`).all();
      const update = db.prepare(`UPDATE OR IGNORE ${table} SET email = ? WHERE ${key} = ?`);
      for (const row of rows) if (normalEmail(row.email) !== row.email) update.run(normalEmail(row.email), row.key);
    }
  })();
}

export type ClientRow = {
  id: string;
  token_hash: string;
  last_active_session_id: string | null;
  sign_in_id: string | null;
  sign_up_id: string | null;
  created_at: number;
};

export type UserRow = {
  id: string;
  email: string;
  email_id: string;
  username: string | null;
  first_name: string | null;
  last_name: string | null;
  public_metadata: string;
  unsafe_metadata: string;
  created_at: number;
  updated_at: number;
};

export type SessionRow = {
  id: string;
  client_id: string;
  user_id: string;
  ended: number;
  created_at: number;
  last_active_at: number;
  expire_at: number;
};

export type AttemptRow = {
  id: string;
  kind: "sign_up" | "sign_in";
  client_id: string;
  email: string;
  user_id: string | null;
  legal_accepted: number;
  code_hash: string | null;
  code_expire_at: number | null;
  code_attempts: number;
  verification: "unverified" | "verified" | "failed" | "expired";
  created_session_id: string | null;
  created_user_id: string | null;
  created_at: number;
};

export type OrganizationRow = {
  id: string;
  name: string;
  slug: string | null;
  public_metadata: string;
  created_at: number;
  updated_at: number;
};

export type MembershipRow = {
  id: string;
  org_id: string;
  user_id: string;
  role: string;
  created_at: number;
};
