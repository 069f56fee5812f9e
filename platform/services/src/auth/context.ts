import crypto from "node:crypto";
import type Database from "better-sqlite3";
import type { Context } from "hono";
import { readJsonObject } from "../http/json.ts";
import { randomText } from "../init.ts";
import type { AuthSettings } from "../settings.ts";
import { errors } from "./errors.ts";
import type { Queries } from "./queries.ts";
import type { UserChanges } from "./user-changes.ts";

export type OutboxMessage = { to: string; code: string; purpose: "sign_up" | "sign_in"; sentAt: number };

/** What the route sets share: the database and its statements, the settings and the clock. */
export type AuthContext = {
  db: Database.Database;
  q: Queries;
  settings: AuthSettings;
  now: () => number;
  print: (line: string) => void;
  outbox: OutboxMessage[];
  /** Answers the watches of a user's fields when they change. */
  userChanges: UserChanges;
};

export const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export const newId = (prefix: string) => `${prefix}_${randomText(27)}`;
export const sha256 = (text: string) => crypto.createHash("sha256").update(text).digest("hex");

/** The request's JSON object body; anything but an object is refused. */
export const readBody = (c: Context) => readJsonObject(c, errors.badJson);
