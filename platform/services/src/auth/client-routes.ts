import crypto from "node:crypto";
import { Hono, type Context } from "hono";
import * as jose from "jose";
import { isPlainObject } from "../http/json.ts";
import { crossOrigin } from "../http/access.ts";
import { randomText } from "../init.ts";
import type { CodeLogic } from "./codes.ts";
import { type AuthContext, EMAIL_RE, newId, readBody, sha256 } from "./context.ts";
import { normalEmail } from "./email.ts";
import type { ClientRow } from "./db.ts";
import { errors } from "./errors.ts";
import { attemptJSON, clientJSON, membershipJSON, sessionJSON, userJSON } from "./shapes.ts";
import { USER_WATCH_MS } from "./user-changes.ts";

type Env = { Variables: { client: ClientRow } };

export type TokenSigner = {
  key: jose.CryptoKey | Uint8Array | jose.KeyObject;
  kid: string | undefined;
  /** Known only once the service listens. */
  issuer: () => string;
};

/**
 * What the app's browser side calls, under /v1: the client with its sign-up and
 * sign-in attempts, sessions and their tokens, and the signed-in user (/me).
 * Every call belongs to a client, made on first contact.
 */
export function clientRoutes(ctx: AuthContext, codes: CodeLogic, signer: TokenSigner) {
  const { db, q, settings, now } = ctx;
  const app = new Hono<Env>();

  /** The client of the request; its token travels in the Authorization header. */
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
  const browsers = crossOrigin({ origins: "any", headers: ["Authorization", "Content-Type"], expose: ["Authorization"] });
  // "/client/*" matches "/client" too, so each route gets one client.
  for (const path of ["/client/*", "/me/*"]) app.use(path, browsers, withClient);

  const reply = (c: Context<Env>, response: unknown) =>
    c.json({ response, client: clientJSON(q, c.get("client").id, now()) });

  const requireEmailCode = (strategy: unknown) => {
    if (strategy !== undefined && strategy !== "email_code") throw errors.strategy();
  };

  const currentAttempt = (c: Context<Env>, kind: "sign_up" | "sign_in", id: string) => {
    const client = c.get("client");
    const attempt = q.attemptById.get(id);
    if (!attempt || attempt.kind !== kind || attempt.client_id !== client.id) throw errors.noAttempt();
    return attempt;
  };

  /** A live session of this client, by id; `missing` is the error when there is none. */
  const liveSession = (c: Context<Env>, id: string | null | undefined, missing: () => Error) => {
    const session = id ? q.sessionById.get(id) : undefined;
    if (!session || session.ended || session.expire_at <= now() || session.client_id !== c.get("client").id) {
      throw missing();
    }
    return session;
  };
  const activeSession = (c: Context<Env>) => liveSession(c, c.get("client").last_active_session_id, errors.signedOut);

  /** (Re)sends the code of one of the client's attempts. */
  const sendCodeOf = async (c: Context<Env>, kind: "sign_up" | "sign_in") => {
    const b = await readBody(c);
    if (b.strategy !== "email_code") throw errors.strategy();
    const attempt = currentAttempt(c, kind, c.req.param("id") ?? "");
    if (attempt.verification === "verified") throw errors.alreadyVerified();
    codes.sendCode(attempt);
    return reply(c, attemptJSON(q.attemptById.get(attempt.id)));
  };

  // ---- client and attempts -------------------------------------------------

  app.get("/client", (c) => reply(c, null));

  app.post("/client/sign_ups", async (c) => {
    const b = await readBody(c);
    const email = typeof b.emailAddress === "string" ? normalEmail(b.emailAddress) : "";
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

  app.post("/client/sign_ups/:id/prepare_verification", (c) => sendCodeOf(c, "sign_up"));

  app.post("/client/sign_ups/:id/attempt_verification", async (c) => {
    const b = await readBody(c);
    requireEmailCode(b.strategy);
    const attempt = currentAttempt(c, "sign_up", c.req.param("id"));
    codes.verifyCode(attempt, b.code, () => {
      if (q.userByEmail.get(attempt.email)) throw errors.emailTaken();
      const userId = newId("user");
      const t = now();
      q.insertUser.run(userId, attempt.email, newId("idn"), t, t);
      const pending = q.pendingByEmail.get(attempt.email);
      if (pending) {
        q.setPublic.run(pending.public_metadata, t, userId);
        q.deletePending.run(attempt.email);
      }
      return { userId, sessionId: codes.createSession(attempt.client_id, userId) };
    });
    return reply(c, attemptJSON(q.attemptById.get(attempt.id)));
  });

  app.post("/client/sign_ins", async (c) => {
    const b = await readBody(c);
    requireEmailCode(b.strategy);
    const email = typeof b.identifier === "string" ? normalEmail(b.identifier) : "";
    if (!EMAIL_RE.test(email)) throw errors.invalidEmail();
    const user = q.userByEmail.get(email);
    if (!user) throw errors.accountNotFound();
    const id = newId("sia");
    const client = c.get("client");
    db.transaction(() => {
      q.insertAttempt.run(id, "sign_in", client.id, user.email, user.id, 0, now());
      q.setClientSignIn.run(id, client.id);
    })();
    if (b.strategy === "email_code") codes.sendCode(q.attemptById.get(id)!);
    return reply(c, attemptJSON(q.attemptById.get(id)));
  });

  app.post("/client/sign_ins/:id/prepare_first_factor", (c) => sendCodeOf(c, "sign_in"));

  app.post("/client/sign_ins/:id/attempt_first_factor", async (c) => {
    const b = await readBody(c);
    if (b.strategy !== "email_code") throw errors.strategy();
    const attempt = currentAttempt(c, "sign_in", c.req.param("id"));
    codes.verifyCode(attempt, b.code, () => {
      const user = attempt.user_id ? q.userById.get(attempt.user_id) : undefined;
      if (!user) throw errors.accountNotFound();
      return { userId: user.id, sessionId: codes.createSession(attempt.client_id, user.id) };
    });
    return reply(c, attemptJSON(q.attemptById.get(attempt.id)));
  });

  // ---- sessions ----------------------------------------------------------

  app.post("/client/sessions/:id/touch", (c) => {
    const session = liveSession(c, c.req.param("id"), errors.sessionNotFound);
    q.touchSession.run(now(), session.id);
    q.setClientActive.run(session.id, c.get("client").id);
    return reply(c, sessionJSON(q, q.sessionById.get(session.id)!));
  });

  const mintToken = async (c: Context<Env>, template: string | undefined) => {
    const session = liveSession(c, c.req.param("id") ?? "", errors.signedOut);
    if (template !== undefined && !settings.templates.includes(template)) throw errors.templateNotFound(template);
    const iat = Math.floor(now() / 1000);
    const jwt = await new jose.SignJWT({ sid: session.id, tpl: template ?? "default" })
      .setProtectedHeader({ alg: "RS256", kid: signer.kid, typ: "JWT" })
      .setIssuer(signer.issuer())
      .setSubject(session.user_id)
      .setIssuedAt(iat)
      .setNotBefore(iat - 5)
      .setExpirationTime(iat + settings.tokenTtlSec)
      .setJti(randomText(20))
      .sign(signer.key);
    return c.json({ object: "token", jwt });
  };
  app.post("/client/sessions/:id/tokens", (c) => mintToken(c, undefined));
  app.post("/client/sessions/:id/tokens/:template", (c) => mintToken(c, c.req.param("template")));

  app.delete("/client/sessions", (c) => {
    const client = c.get("client");
    db.transaction(() => {
      q.endSessionsOfClient.run(client.id);
      q.setClientActive.run(null, client.id);
      q.setClientSignIn.run(null, client.id);
      q.setClientSignUp.run(null, client.id);
    })();
    return reply(c, null);
  });

  // ---- the signed-in user ------------------------------------------------

  app.get("/me", (c) => {
    const session = activeSession(c);
    return reply(c, userJSON(q.userById.get(session.user_id)!, true));
  });

  app.patch("/me", async (c) => {
    const session = activeSession(c);
    const b = await readBody(c);
    if (b.publicMetadata !== undefined) throw errors.publicMetadataReadOnly();
    if (b.unsafeMetadata !== undefined) {
      if (!isPlainObject(b.unsafeMetadata)) throw errors.invalidParam("unsafe_metadata", "unsafeMetadata must be an object.");
      q.setUnsafe.run(JSON.stringify(b.unsafeMetadata), now(), session.user_id);
      ctx.userChanges.changed(session.user_id);
    }
    return reply(c, userJSON(q.userById.get(session.user_id)!, true));
  });

  // A watch of the signed-in user: answered once the user's fields are newer than `after` (their
  // `updatedAt` as the client has it), at once if they are already, else after a while unchanged.
  app.get("/me/changes", async (c) => {
    const { user_id: userId } = activeSession(c);
    const after = Number(c.req.query("after"));
    if (!(q.userById.get(userId)!.updated_at > after)) await ctx.userChanges.next(userId, USER_WATCH_MS, c.req.raw.signal);
    return reply(c, userJSON(q.userById.get(activeSession(c).user_id)!, true));
  });

  app.get("/me/organization_memberships", (c) => {
    const session = activeSession(c);
    const limit = Math.min(Math.max(Number(c.req.query("limit") ?? 10) || 10, 1), 500);
    const offset = Math.max(Number(c.req.query("offset") ?? 0) || 0, 0);
    const data = q.membershipsOfUser.all(session.user_id, limit, offset).map((m) => membershipJSON(q, m));
    return c.json({ response: { data, totalCount: q.countMembershipsOfUser.get(session.user_id)!.n } });
  });

  return app;
}
