import crypto from "node:crypto";
import https from "node:https";
import type { AddressInfo } from "node:net";
import { serve, type ServerType } from "@hono/node-server";
import { getConnInfo } from "@hono/node-server/conninfo";
import type Database from "better-sqlite3";
import { Hono, type Context } from "hono";
import { cors } from "hono/cors";
import * as jose from "jose";
import { randomText } from "../init.ts";
import { type AuthSettings, DEFAULT_AUTH_SETTINGS, LISTEN_HOST, PUBLIC_HOST } from "../settings.ts";
import { openDatabase } from "../sqlite-driver.ts";
import {
  type AttemptRow,
  type ClientRow,
  type MembershipRow,
  type OrganizationRow,
  type SessionRow,
  type UserRow,
  migrateAuthDb,
} from "./db.ts";
import { ApiError, errors } from "./errors.ts";

export type OutboxMessage = { to: string; code: string; purpose: "sign_up" | "sign_in"; sentAt: number };

export type AuthServiceOptions = {
  dbFile: string;
  tls: { cert: string; key: string };
  port: number;
  host?: string;
  /** The tokens' issuer; by default the service's own https://localhost:<port>. */
  issuer?: string;
  jwtPrivateJwk: jose.JWK;
  /** Secret of the admin interface. */
  secretKey: string;
  /** Serves the outbox at /__test/outbox to loopback callers. */
  testOutbox?: boolean;
  settings?: Partial<AuthSettings>;
  /** Where the outbox's codes are printed. */
  print?: (line: string) => void;
  now?: () => number;
};

export type AuthService = {
  port: number;
  outbox: OutboxMessage[];
  close(): Promise<void>;
};

const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

const newId = (prefix: string) => `${prefix}_${randomText(27)}`;
const sha256 = (text: string) => crypto.createHash("sha256").update(text).digest("hex");

function parseJsonObject(text: string): Record<string, unknown> {
  try {
    const value = JSON.parse(text) as unknown;
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === "object" && !Array.isArray(value);
}

function isLoopback(address: string | undefined) {
  return address === "127.0.0.1" || address === "::1" || address === "::ffff:127.0.0.1";
}

export async function startAuthService(opts: AuthServiceOptions): Promise<AuthService> {
  const settings: AuthSettings = { ...DEFAULT_AUTH_SETTINGS, ...opts.settings };
  const now = opts.now ?? Date.now;
  const print = opts.print ?? ((line: string) => console.log(line));
  const db: Database.Database = openDatabase(opts.dbFile);
  migrateAuthDb(db);

  const privateKey = await jose.importJWK(opts.jwtPrivateJwk, "RS256");
  const { d: _d, p: _p, q: _q, dp: _dp, dq: _dq, qi: _qi, ...publicJwk } = opts.jwtPrivateJwk;
  const jwks = { keys: [{ ...publicJwk, alg: "RS256", use: "sig" }] };
  const outbox: OutboxMessage[] = [];
  let issuer = opts.issuer ?? "";

  // ---- rows --------------------------------------------------------------

  const q = {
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

  // ---- JSON shapes -------------------------------------------------------

  // The admin interface sees a user's unsafe metadata without its secrets.
  const withoutSecrets = (metadata: Record<string, unknown>) =>
    Object.fromEntries(Object.entries(metadata).filter(([key]) => !/secret|seed/i.test(key)));

  const userJSON = (u: UserRow, own: boolean | "admin") => ({
    object: "user",
    id: u.id,
    username: u.username,
    firstName: u.first_name,
    lastName: u.last_name,
    primaryEmailAddressId: u.email_id,
    emailAddresses: [
      { object: "email_address", id: u.email_id, emailAddress: u.email, verification: { status: "verified", strategy: "email_code" } },
    ],
    publicMetadata: parseJsonObject(u.public_metadata),
    // Only the user's own session ever sees these.
    ...(own === true ? { unsafeMetadata: parseJsonObject(u.unsafe_metadata) } : {}),
    ...(own === "admin" ? { unsafeMetadata: withoutSecrets(parseJsonObject(u.unsafe_metadata)) } : {}),
    createdAt: u.created_at,
    updatedAt: u.updated_at,
  });

  const orgJSON = (o: OrganizationRow) => ({
    object: "organization",
    id: o.id,
    name: o.name,
    slug: o.slug,
    publicMetadata: parseJsonObject(o.public_metadata),
    createdAt: o.created_at,
    updatedAt: o.updated_at,
  });

  const membershipJSON = (m: MembershipRow) => {
    const org = q.orgById.get(m.org_id)!;
    const user = q.userById.get(m.user_id);
    return {
      object: "organization_membership",
      id: m.id,
      role: m.role,
      organization: orgJSON(org),
      publicUserData: user
        ? { userId: user.id, identifier: user.email, firstName: user.first_name, lastName: user.last_name }
        : null,
      createdAt: m.created_at,
    };
  };

  const attemptJSON = (a: AttemptRow | undefined) => {
    if (!a) return null;
    const complete = a.verification === "verified" && !!a.created_session_id;
    const verification = a.code_hash
      ? {
          status: a.verification,
          strategy: "email_code",
          attempts: a.code_attempts,
          expireAt: a.code_expire_at,
        }
      : null;
    if (a.kind === "sign_up") {
      return {
        object: "sign_up_attempt",
        id: a.id,
        status: complete ? "complete" : "missing_requirements",
        emailAddress: a.email,
        legalAcceptedAt: a.legal_accepted ? a.created_at : null,
        unverifiedFields: complete ? [] : ["email_address"],
        verifications: { emailAddress: verification },
        createdSessionId: a.created_session_id,
        createdUserId: a.created_user_id,
      };
    }
    return {
      object: "sign_in_attempt",
      id: a.id,
      status: complete ? "complete" : "needs_first_factor",
      identifier: a.email,
      supportedFirstFactors: [{ strategy: "email_code", safeIdentifier: a.email }],
      firstFactorVerification: verification,
      createdSessionId: a.created_session_id,
    };
  };

  const sessionJSON = (s: SessionRow) => {
    const user = q.userById.get(s.user_id)!;
    return {
      object: "session",
      id: s.id,
      status: "active",
      lastActiveAt: s.last_active_at,
      expireAt: s.expire_at,
      lastActiveOrganizationId: null,
      user: userJSON(user, true),
    };
  };

  const clientJSON = (clientId: string) => {
    const client = q.clientById.get(clientId)!;
    const sessions = q.sessionsOfClient.all(client.id, now());
    const active = sessions.find((s) => s.id === client.last_active_session_id);
    return {
      object: "client",
      id: client.id,
      sessions: sessions.map(sessionJSON),
      signUp: attemptJSON(client.sign_up_id ? q.attemptById.get(client.sign_up_id) : undefined),
      signIn: attemptJSON(client.sign_in_id ? q.attemptById.get(client.sign_in_id) : undefined),
      lastActiveSessionId: active ? active.id : null,
      createdAt: client.created_at,
    };
  };

  // ---- codes -------------------------------------------------------------

  function sendCode(attempt: AttemptRow) {
    const code = Array.from({ length: 6 }, () => CODE_ALPHABET[crypto.randomInt(CODE_ALPHABET.length)]).join("");
    q.setCode.run(sha256(code), now() + settings.codeTtlMs, attempt.id);
    const message: OutboxMessage = { to: attempt.email, code, purpose: attempt.kind, sentAt: now() };
    outbox.push(message);
    const minutes = Math.round(settings.codeTtlMs / 60_000);
    print(`[outbox] to ${attempt.email}: your code is ${code} (valid for ${minutes} min)`);
  }

  /** Checks a code; on success runs `complete` in the same transaction. */
  function verifyCode(attempt: AttemptRow, code: unknown, complete: () => { sessionId: string; userId: string }) {
    if (attempt.verification === "verified") throw errors.alreadyVerified();
    if (!attempt.code_hash || attempt.code_expire_at === null) throw errors.noCode();
    if (attempt.verification === "failed" || attempt.code_attempts >= settings.maxCodeAttempts) {
      throw errors.tooManyAttempts();
    }
    if (now() > attempt.code_expire_at) {
      q.setAttemptResult.run(attempt.code_attempts, "expired", null, null, attempt.id);
      throw errors.expiredCode();
    }
    if (typeof code !== "string" || code.length === 0) throw errors.missingParam("the code");
    const given = Buffer.from(sha256(code.trim().toUpperCase()), "hex");
    if (!crypto.timingSafeEqual(given, Buffer.from(attempt.code_hash, "hex"))) {
      const used = attempt.code_attempts + 1;
      const failed = used >= settings.maxCodeAttempts;
      q.setAttemptResult.run(used, failed ? "failed" : "unverified", null, null, attempt.id);
      throw failed ? errors.tooManyAttempts() : errors.wrongCode(settings.maxCodeAttempts - used);
    }
    const { sessionId, userId } = complete();
    q.setAttemptResult.run(attempt.code_attempts, "verified", sessionId, userId, attempt.id);
  }

  function createSession(clientId: string, userId: string) {
    const id = newId("sess");
    const t = now();
    q.insertSession.run(id, clientId, userId, t, t, t + settings.sessionTtlMs);
    return id;
  }

  // ---- request helpers ---------------------------------------------------

  type Env = { Variables: { client: ClientRow } };
  const app = new Hono<Env>();

  app.onError((err, c) => {
    if (err instanceof ApiError) return c.json(err.body(), err.status as 400);
    print(`[auth] internal error: ${err instanceof Error ? err.message : String(err)}`);
    return c.json(
      new ApiError(500, "internal_error", "Something went wrong on the sign-in service. Try again.").body(),
      500,
    );
  });
  app.notFound((c) => c.json(errors.notFound("This address").body(), 404));

  app.use(
    "/v1/client/*",
    cors({ origin: (origin) => origin, allowHeaders: ["Authorization", "Content-Type"], exposeHeaders: ["Authorization"] }),
  );
  app.use("/v1/client", cors({ origin: (origin) => origin, allowHeaders: ["Authorization", "Content-Type"], exposeHeaders: ["Authorization"] }));
  app.use("/v1/me/*", cors({ origin: (origin) => origin, allowHeaders: ["Authorization", "Content-Type"], exposeHeaders: ["Authorization"] }));
  app.use("/v1/me", cors({ origin: (origin) => origin, allowHeaders: ["Authorization", "Content-Type"], exposeHeaders: ["Authorization"] }));

  async function body(c: Context): Promise<Record<string, unknown>> {
    const text = await c.req.text();
    if (!text) return {};
    try {
      const value = JSON.parse(text) as unknown;
      if (!isPlainObject(value)) throw errors.badJson();
      return value;
    } catch {
      throw errors.badJson();
    }
  }

  /** The client of the request, made on first contact; its token travels in the Authorization header. */
  const withClient = async (c: Context<Env>, next: () => Promise<void>) => {
    const token = c.req.header("authorization")?.replace(/^Bearer\s+/i, "");
    let client = token ? q.clientByToken.get(sha256(token)) : undefined;
    if (!client) {
      const newToken = `cli_${crypto.randomBytes(32).toString("base64url")}`;
      const id = newId("client");
      q.insertClient.run(id, sha256(newToken), now());
      client = q.clientById.get(id)!;
      c.header("Authorization", newToken);
    }
    c.set("client", client);
    await next();
  };
  app.use("/v1/client/*", withClient);
  app.use("/v1/client", withClient);
  app.use("/v1/me/*", withClient);
  app.use("/v1/me", withClient);

  const reply = (c: Context<Env>, response: unknown) => c.json({ response, client: clientJSON(c.get("client").id) });

  const requireEmailCode = (strategy: unknown) => {
    if (strategy !== undefined && strategy !== "email_code") throw errors.strategy();
  };

  const currentAttempt = (c: Context<Env>, kind: "sign_up" | "sign_in", id: string) => {
    const client = c.get("client");
    const attempt = q.attemptById.get(id);
    if (!attempt || attempt.kind !== kind || attempt.client_id !== client.id) throw errors.noAttempt();
    return attempt;
  };

  const activeSession = (c: Context<Env>) => {
    const client = c.get("client");
    const sessionId = client.last_active_session_id;
    const session = sessionId ? q.sessionById.get(sessionId) : undefined;
    if (!session || session.ended || session.expire_at <= now() || session.client_id !== client.id) {
      throw errors.signedOut();
    }
    return session;
  };

  // ---- public ------------------------------------------------------------

  app.get("/v1/health", (c) => c.json({ status: "ok" }));
  app.get("/.well-known/jwks.json", (c) => c.json(jwks));

  app.get("/v1/client", (c) => reply(c, null));

  app.post("/v1/client/sign_ups", async (c) => {
    const b = await body(c);
    const email = typeof b.emailAddress === "string" ? b.emailAddress.trim() : "";
    if (!EMAIL_RE.test(email)) throw errors.invalidEmail();
    if (q.userByEmail.get(email)) throw errors.emailTaken();
    const id = newId("sua");
    const client = c.get("client");
    db.transaction(() => {
      q.insertAttempt.run(id, "sign_up", client.id, email, null, b.legalAccepted === true ? 1 : 0, now());
      q.setClientSignUp.run(id, client.id);
    })();
    return reply(c, attemptJSON(q.attemptById.get(id)));
  });

  app.post("/v1/client/sign_ups/:id/prepare_verification", async (c) => {
    const b = await body(c);
    if (b.strategy !== "email_code") throw errors.strategy();
    const attempt = currentAttempt(c, "sign_up", c.req.param("id"));
    if (attempt.verification === "verified") throw errors.alreadyVerified();
    sendCode(attempt);
    return reply(c, attemptJSON(q.attemptById.get(attempt.id)));
  });

  app.post("/v1/client/sign_ups/:id/attempt_verification", async (c) => {
    const b = await body(c);
    requireEmailCode(b.strategy);
    const attempt = currentAttempt(c, "sign_up", c.req.param("id"));
    let failure: unknown;
    db.transaction(() => {
      try {
        verifyCode(attempt, b.code, () => {
          if (q.userByEmail.get(attempt.email)) throw errors.emailTaken();
          const userId = newId("user");
          const t = now();
          q.insertUser.run(userId, attempt.email, newId("idn"), t, t);
          const pending = q.pendingByEmail.get(attempt.email);
          if (pending) {
            q.setPublic.run(pending.public_metadata, t, userId);
            q.deletePending.run(attempt.email);
          }
          return { userId, sessionId: createSession(attempt.client_id, userId) };
        });
      } catch (error) {
        // Keep the counted attempt; only the created rows are dropped with the error.
        failure = error;
      }
    })();
    if (failure) throw failure;
    return reply(c, attemptJSON(q.attemptById.get(attempt.id)));
  });

  app.post("/v1/client/sign_ins", async (c) => {
    const b = await body(c);
    requireEmailCode(b.strategy);
    const email = typeof b.identifier === "string" ? b.identifier.trim() : "";
    if (!EMAIL_RE.test(email)) throw errors.invalidEmail();
    const user = q.userByEmail.get(email);
    if (!user) throw errors.accountNotFound();
    const id = newId("sia");
    const client = c.get("client");
    db.transaction(() => {
      q.insertAttempt.run(id, "sign_in", client.id, user.email, user.id, 0, now());
      q.setClientSignIn.run(id, client.id);
    })();
    if (b.strategy === "email_code") sendCode(q.attemptById.get(id)!);
    return reply(c, attemptJSON(q.attemptById.get(id)));
  });

  app.post("/v1/client/sign_ins/:id/prepare_first_factor", async (c) => {
    const b = await body(c);
    if (b.strategy !== "email_code") throw errors.strategy();
    const attempt = currentAttempt(c, "sign_in", c.req.param("id"));
    if (attempt.verification === "verified") throw errors.alreadyVerified();
    sendCode(attempt);
    return reply(c, attemptJSON(q.attemptById.get(attempt.id)));
  });

  app.post("/v1/client/sign_ins/:id/attempt_first_factor", async (c) => {
    const b = await body(c);
    if (b.strategy !== "email_code") throw errors.strategy();
    const attempt = currentAttempt(c, "sign_in", c.req.param("id"));
    let failure: unknown;
    db.transaction(() => {
      try {
        verifyCode(attempt, b.code, () => {
          const user = attempt.user_id ? q.userById.get(attempt.user_id) : undefined;
          if (!user) throw errors.accountNotFound();
          return { userId: user.id, sessionId: createSession(attempt.client_id, user.id) };
        });
      } catch (error) {
        failure = error;
      }
    })();
    if (failure) throw failure;
    return reply(c, attemptJSON(q.attemptById.get(attempt.id)));
  });

  app.post("/v1/client/sessions/:id/touch", (c) => {
    const client = c.get("client");
    const session = q.sessionById.get(c.req.param("id"));
    if (!session || session.client_id !== client.id || session.ended || session.expire_at <= now()) {
      throw errors.sessionNotFound();
    }
    q.touchSession.run(now(), session.id);
    q.setClientActive.run(session.id, client.id);
    return reply(c, sessionJSON(q.sessionById.get(session.id)!));
  });

  const mintToken = async (c: Context<Env>, template: string | undefined) => {
    const client = c.get("client");
    const session = q.sessionById.get(c.req.param("id") ?? "");
    if (!session || session.client_id !== client.id || session.ended || session.expire_at <= now()) {
      throw errors.signedOut();
    }
    if (template !== undefined && !settings.templates.includes(template)) throw errors.templateNotFound(template);
    const iat = Math.floor(now() / 1000);
    const jwt = await new jose.SignJWT({ sid: session.id, tpl: template ?? "default" })
      .setProtectedHeader({ alg: "RS256", kid: opts.jwtPrivateJwk.kid, typ: "JWT" })
      .setIssuer(issuer)
      .setSubject(session.user_id)
      .setIssuedAt(iat)
      .setNotBefore(iat - 5)
      .setExpirationTime(iat + settings.tokenTtlSec)
      .setJti(randomText(20))
      .sign(privateKey);
    return c.json({ object: "token", jwt });
  };
  app.post("/v1/client/sessions/:id/tokens", (c) => mintToken(c, undefined));
  app.post("/v1/client/sessions/:id/tokens/:template", (c) => mintToken(c, c.req.param("template")));

  app.delete("/v1/client/sessions", (c) => {
    const client = c.get("client");
    db.transaction(() => {
      q.endSessionsOfClient.run(client.id);
      q.setClientActive.run(null, client.id);
      q.setClientSignIn.run(null, client.id);
      q.setClientSignUp.run(null, client.id);
    })();
    return reply(c, null);
  });

  app.get("/v1/me", (c) => {
    const session = activeSession(c);
    return reply(c, userJSON(q.userById.get(session.user_id)!, true));
  });

  app.patch("/v1/me", async (c) => {
    const session = activeSession(c);
    const b = await body(c);
    if (b.publicMetadata !== undefined) throw errors.publicMetadataReadOnly();
    if (b.unsafeMetadata !== undefined) {
      if (!isPlainObject(b.unsafeMetadata)) throw errors.invalidParam("unsafe_metadata", "unsafeMetadata must be an object.");
      q.setUnsafe.run(JSON.stringify(b.unsafeMetadata), now(), session.user_id);
    }
    return reply(c, userJSON(q.userById.get(session.user_id)!, true));
  });

  app.get("/v1/me/organization_memberships", (c) => {
    const session = activeSession(c);
    const limit = Math.min(Math.max(Number(c.req.query("limit") ?? 10) || 10, 1), 500);
    const offset = Math.max(Number(c.req.query("offset") ?? 0) || 0, 0);
    const data = q.membershipsOfUser.all(session.user_id, limit, offset).map(membershipJSON);
    return c.json({ response: { data, totalCount: q.countMembershipsOfUser.get(session.user_id)!.n } });
  });

  // ---- admin (backend only; needs the secret key) ------------------------

  const secretHash = Buffer.from(sha256(opts.secretKey), "hex");
  app.use("/v1/admin/*", async (c, next) => {
    const given = c.req.header("authorization")?.match(/^Bearer\s+(.+)$/i)?.[1] ?? "";
    if (!crypto.timingSafeEqual(Buffer.from(sha256(given), "hex"), secretHash)) throw errors.adminKey();
    await next();
  });

  const mergeMetadata = (stored: string, patch: unknown) => {
    if (!isPlainObject(patch)) throw errors.invalidParam("public_metadata", "publicMetadata must be an object.");
    const merged = parseJsonObject(stored);
    for (const [key, value] of Object.entries(patch)) {
      if (value === null) delete merged[key];
      else merged[key] = value;
    }
    return JSON.stringify(merged);
  };
  const userOr404 = (id: string) => q.userById.get(id) ?? (() => { throw errors.notFound("The user"); })();
  const orgOr404 = (id: string) => q.orgById.get(id) ?? (() => { throw errors.notFound("The organization"); })();

  app.get("/v1/admin/users", (c) => {
    const email = c.req.query("email_address");
    const user = email ? q.userByEmail.get(email) : undefined;
    return c.json({ data: user ? [userJSON(user, false)] : [], totalCount: user ? 1 : 0 });
  });
  app.get("/v1/admin/users/:id", (c) => c.json(userJSON(userOr404(c.req.param("id")), "admin")));
  app.patch("/v1/admin/users/:id/metadata", async (c) => {
    const user = userOr404(c.req.param("id"));
    const b = await body(c);
    q.setPublic.run(mergeMetadata(user.public_metadata, b.publicMetadata ?? {}), now(), user.id);
    return c.json(userJSON(q.userById.get(user.id)!, false));
  });
  app.get("/v1/admin/users/:id/organization_memberships", (c) => {
    const user = userOr404(c.req.param("id"));
    const data = q.membershipsOfUser.all(user.id, 500, 0).map(membershipJSON);
    return c.json({ data, totalCount: data.length });
  });

  // Public metadata of an address that has no account yet; its sign-up takes it over.
  app.get("/v1/admin/pending_metadata", (c) => {
    const email = c.req.query("email_address")?.trim() ?? "";
    if (!EMAIL_RE.test(email)) throw errors.invalidEmail();
    return c.json({ emailAddress: email, publicMetadata: parseJsonObject(q.pendingByEmail.get(email)?.public_metadata ?? "{}") });
  });
  app.patch("/v1/admin/pending_metadata", async (c) => {
    const b = await body(c);
    const email = typeof b.emailAddress === "string" ? b.emailAddress.trim() : "";
    if (!EMAIL_RE.test(email)) throw errors.invalidEmail();
    if (q.userByEmail.get(email)) throw errors.emailTaken();
    const merged = mergeMetadata(q.pendingByEmail.get(email)?.public_metadata ?? "{}", b.publicMetadata ?? {});
    q.setPending.run(email, merged, now());
    return c.json({ emailAddress: email, publicMetadata: parseJsonObject(merged) });
  });

  app.post("/v1/admin/organizations", async (c) => {
    const b = await body(c);
    if (typeof b.name !== "string" || !b.name.trim()) throw errors.missingParam("a name");
    const id = newId("org");
    const t = now();
    db.transaction(() => {
      q.insertOrg.run(id, b.name, typeof b.slug === "string" ? b.slug : null, t, t);
      if (b.publicMetadata !== undefined) q.setOrgPublic.run(mergeMetadata("{}", b.publicMetadata), t, id);
      if (typeof b.createdBy === "string") {
        userOr404(b.createdBy);
        q.upsertMembership.run(newId("orgmem"), id, b.createdBy, "org:admin", t);
      }
    })();
    return c.json(orgJSON(q.orgById.get(id)!));
  });
  app.get("/v1/admin/organizations/:id", (c) => c.json(orgJSON(orgOr404(c.req.param("id")))));
  app.patch("/v1/admin/organizations/:id/metadata", async (c) => {
    const org = orgOr404(c.req.param("id"));
    const b = await body(c);
    q.setOrgPublic.run(mergeMetadata(org.public_metadata, b.publicMetadata ?? {}), now(), org.id);
    return c.json(orgJSON(q.orgById.get(org.id)!));
  });
  app.get("/v1/admin/organizations/:id/memberships", (c) => {
    const org = orgOr404(c.req.param("id"));
    const data = q.membershipsOfOrg.all(org.id).map(membershipJSON);
    return c.json({ data, totalCount: data.length });
  });
  app.post("/v1/admin/organizations/:id/memberships", async (c) => {
    const org = orgOr404(c.req.param("id"));
    const b = await body(c);
    if (typeof b.userId !== "string") throw errors.missingParam("a userId");
    userOr404(b.userId);
    const role = b.role === undefined ? "org:member" : b.role;
    if (role !== "org:admin" && role !== "org:member") {
      throw errors.invalidParam("role", 'role must be "org:admin" or "org:member".');
    }
    q.upsertMembership.run(newId("orgmem"), org.id, b.userId, role, now());
    const data = q.membershipsOfOrg.all(org.id).filter((m) => m.user_id === b.userId).map(membershipJSON);
    return c.json(data[0]);
  });
  app.delete("/v1/admin/organizations/:id/memberships/:userId", (c) => {
    const org = orgOr404(c.req.param("id"));
    q.deleteMembership.run(org.id, c.req.param("userId"));
    return c.json({ deleted: true });
  });

  // ---- test outbox -------------------------------------------------------

  if (opts.testOutbox) {
    app.get("/__test/outbox", (c) => {
      if (!isLoopback(getConnInfo(c).remote.address)) throw errors.forbidden();
      const to = c.req.query("email")?.toLowerCase();
      return c.json({ messages: outbox.filter((m) => !to || m.to.toLowerCase() === to) });
    });
  }

  // ---- server ------------------------------------------------------------

  const server: ServerType = await new Promise((resolve, reject) => {
    const s = serve(
      {
        fetch: app.fetch,
        port: opts.port,
        hostname: opts.host ?? LISTEN_HOST,
        createServer: https.createServer,
        serverOptions: { cert: opts.tls.cert, key: opts.tls.key },
      },
      () => resolve(s),
    );
    s.once("error", reject);
  });
  const port = (server.address() as AddressInfo).port;
  issuer ||= `https://${PUBLIC_HOST}:${port}`;

  let closed: Promise<void> | undefined;
  return {
    port,
    outbox,
    close() {
      closed ??= new Promise<void>((resolve) => {
        server.close(() => {
          db.close();
          resolve();
        });
        (server as https.Server).closeAllConnections?.();
      });
      return closed;
    },
  };
}
