import fs from "node:fs";
import * as jose from "jose";
import { LocalNode } from "cojson";
import { NapiCrypto } from "cojson/crypto/NapiCrypto";
import { createTRPCClient, httpBatchStreamLink, TRPCClientError } from "@trpc/client";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startAuthService, type AuthService } from "../src/auth/service.ts";
import { AuthAdminError, createAuthAdminClient } from "../src/backend/auth-admin.ts";
import { startBackend, type Backend, type BackendOptions } from "../src/backend/index.ts";
import type { AppRouter } from "../src/backend/router.ts";
import { openSyncPeer, workerAccountFile } from "../src/backend/worker-account.ts";
import type { CloudMaterial } from "../src/init.ts";
import { startSyncServer, type SyncServer } from "../src/sync-server.ts";
import { authCaller, tempCloud } from "./helpers.ts";

const ISSUER = "https://localhost:issuer";

let cloud: CloudMaterial;
let sync: SyncServer;
let auth: AuthService;
let backend: Backend;
let authBase: string;
const logged: string[] = [];
/** The live session that tokens made by `mint` belong to. */
let mintedSession = { sid: "", sub: "" };

const syncUrl = () => `wss://localhost:${sync.port}/?key=${encodeURIComponent(cloud.secrets.syncApiKey)}`;

function backendOptions(over: Partial<BackendOptions> = {}): BackendOptions {
  return {
    port: 0,
    dataDir: cloud.files.dir,
    auth: {
      url: authBase,
      jwksUrl: `${authBase}/.well-known/jwks.json`,
      issuer: ISSUER,
      secretKey: cloud.secrets.authSecretKey,
    },
    syncUrl: syncUrl(),
    ca: cloud.cert,
    log: (line) => logged.push(line),
    ...over,
  };
}

beforeAll(async () => {
  cloud = await tempCloud();
  const tls = { cert: cloud.cert, key: cloud.key };
  sync = await startSyncServer({ dbFile: cloud.files.syncDb, apiKey: cloud.secrets.syncApiKey, tls, port: 0 });
  auth = await startAuthService({
    dbFile: cloud.files.authDb,
    tls,
    port: 0,
    issuer: ISSUER,
    jwtPrivateJwk: cloud.secrets.jwtPrivateJwk,
    secretKey: cloud.secrets.authSecretKey,
    testOutbox: true,
    print: () => {},
  });
  authBase = `https://localhost:${auth.port}`;
  backend = await startBackend(backendOptions());
  const minted = await signUp("minted@example.com");
  mintedSession = { sid: minted.sessionId, sub: minted.userId };
});

afterAll(async () => {
  await backend?.close();
  await auth?.close();
  await sync?.close();
});

/** Signs a user up by email code and returns a way to ask for the session's tokens. */
async function signUp(email: string) {
  const c = authCaller(authBase, cloud.cert);
  const created = await c.call("POST", "/v1/client/sign_ups", { emailAddress: email, legalAccepted: true });
  const id = created.body.response.id;
  await c.call("POST", `/v1/client/sign_ups/${id}/prepare_verification`, { strategy: "email_code" });
  const code = auth.outbox.filter((m) => m.to === email).at(-1)!.code;
  const done = await c.call("POST", `/v1/client/sign_ups/${id}/attempt_verification`, { strategy: "email_code", code });
  const sessionId = done.body.response.createdSessionId as string;
  await c.call("POST", `/v1/client/sessions/${sessionId}/touch`);
  const token = async (template?: string) =>
    (await c.call("POST", `/v1/client/sessions/${sessionId}/tokens${template ? `/${template}` : ""}`)).body.jwt as string;
  return { c, userId: done.body.response.createdUserId as string, sessionId, token };
}

/** Signs an existing user in on another client; answers a way to ask for that session's token. */
async function signIn(c: ReturnType<typeof authCaller>, email: string) {
  const attempt = (await c.call("POST", "/v1/client/sign_ins", { identifier: email, strategy: "email_code" })).body.response;
  const code = auth.outbox.filter((m) => m.to === email).at(-1)!.code;
  const done = await c.call("POST", `/v1/client/sign_ins/${attempt.id}/attempt_first_factor`, { strategy: "email_code", code });
  const sessionId = done.body.response.createdSessionId as string;
  return async () => (await c.call("POST", `/v1/client/sessions/${sessionId}/tokens`)).body.jwt as string;
}

/** A token shaped like the service's own, signed by the given key, of a live session unless told otherwise. */
async function mint(opts: { tpl?: string; iss?: string; expIn?: number; key?: jose.CryptoKey | Uint8Array; sid?: string; sub?: string } = {}) {
  const now = Math.floor(Date.now() / 1000);
  const exp = now + (opts.expIn ?? 60);
  return new jose.SignJWT({ sid: opts.sid ?? mintedSession.sid, tpl: opts.tpl ?? "default" })
    .setProtectedHeader({ alg: "RS256", kid: cloud.secrets.jwtPrivateJwk.kid, typ: "JWT" })
    .setIssuer(opts.iss ?? ISSUER)
    .setSubject(opts.sub ?? mintedSession.sub)
    .setIssuedAt(Math.min(now, exp - 60))
    .setExpirationTime(exp)
    .sign(opts.key ?? (await jose.importJWK(cloud.secrets.jwtPrivateJwk, "RS256")));
}

async function badTokens(expectedTemplate: string) {
  const { privateKey: stranger } = await jose.generateKeyPair("RS256");
  const otherTemplate = expectedTemplate === "default" ? "qw-main" : "default";
  const good = await mint({ tpl: expectedTemplate });
  const [head, , signature] = good.split(".");
  return [
    ["no token", undefined],
    ["a token that is not a JWT", "not-a-token"],
    ["a bad signature", await mint({ tpl: expectedTemplate, key: stranger })],
    ["a tampered payload", `${head}.${Buffer.from(JSON.stringify({ sub: "user_other", sid: "s", tpl: expectedTemplate, iss: ISSUER, exp: 9e9 })).toString("base64url")}.${signature}`],
    ["an expired token", await mint({ tpl: expectedTemplate, expIn: -120 })],
    ["another issuer", await mint({ tpl: expectedTemplate, iss: "https://elsewhere.example" })],
    [`a "${otherTemplate}" token`, await mint({ tpl: otherTemplate })],
    ["a session that does not exist", await mint({ tpl: expectedTemplate, sid: "sess_none" })],
    ["another user's session", await mint({ tpl: expectedTemplate, sub: "user_other" })],
  ] as [string, string | undefined][];
}

const client = (token?: string) =>
  createTRPCClient<AppRouter>({
    links: [httpBatchStreamLink({ url: `${backend.url}/trpc`, headers: () => (token ? { authorization: `Bearer ${token}` } : {}) })],
  });

const procedures = {
  createWorkspace: { name: "Notes", clerkId: "user_abc" },
  acceptInvite: { workspaceId: "co_zWorkspace" },
  inviteToWorkspace: { emailAddress: "friend@example.com", workspaceClerkId: "user_abc", workspaceId: "co_zWorkspace" },
  removeUsersFromWorkspace: {
    workspaceClerkId: "user_abc",
    workspaceId: "co_zWorkspace",
    usersToRemove: [{ clerkUserId: "user_def", jazzAccountId: "co_zAccount" }],
  },
} as const;
type ProcedureName = keyof typeof procedures;

async function callProcedure(name: ProcedureName, input: unknown, token?: string) {
  try {
    await (client(token)[name] as { mutate(i: unknown): Promise<unknown> }).mutate(input);
    return { ok: true as const };
  } catch (error) {
    expect(error).toBeInstanceOf(TRPCClientError);
    const e = error as TRPCClientError<AppRouter>;
    return { ok: false as const, code: e.data?.code, status: e.data?.httpStatus, message: e.message };
  }
}

type Plain = { name: string; call: (token?: string, body?: unknown) => Promise<Response>; through: [number, RegExp] };
const plainEndpoints: Plain[] = [
  {
    name: "POST /rpc/runChat",
    call: (token, body = { chatId: "co_zChat", workspaceId: "co_zWorkspace", replyMessageId: "co_zMessage" }) =>
      fetch(`${backend.url}/rpc/runChat`, {
        method: "POST",
        headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
        body: typeof body === "string" ? body : JSON.stringify(body),
      }),
    through: [404, /^This workspace cannot be found\.$/],
  },
  {
    name: "GET /rpc/webContent",
    // an address the page fetcher refuses without connecting, so no test leaves this machine
    call: (token, url = "http://10.0.0.1/a page") =>
      fetch(`${backend.url}/rpc/webContent${url === null ? "" : `?url=${encodeURIComponent(url as string)}`}`, {
        headers: token ? { Authorization: `Bearer ${token}` } : {},
      }),
    through: [422, /private network/],
  },
];

describe("backend: tokens", () => {
  it("answers its health check", async () => {
    const res = await fetch(`${backend.url}/health`);
    expect(res.status).toBe(200);
    expect(await res.json()).toEqual({ status: "ok" });
  });

  it("refuses every procedure without a valid session token, with 401", async () => {
    for (const [label, token] of await badTokens("default")) {
      for (const [name, input] of Object.entries(procedures)) {
        const result = await callProcedure(name as ProcedureName, input, token);
        expect({ label, name, ...result }).toMatchObject({ label, name, ok: false, code: "UNAUTHORIZED", status: 401 });
      }
    }
  });

  it("answers a refused batch with HTTP 401 as a whole", async () => {
    const res = await fetch(`${backend.url}/trpc/createWorkspace,acceptInvite?batch=1`, {
      method: "POST",
      headers: { "content-type": "application/json", "trpc-accept": "application/jsonl" },
      body: JSON.stringify({ 0: procedures.createWorkspace, 1: procedures.acceptInvite }),
    });
    expect(res.status).toBe(401);
    expect(res.headers.get("www-authenticate")).toMatch(/^Bearer/);
    expect((await res.json()).error.data.code).toBe("UNAUTHORIZED");
  });

  it("lets a real session token through to each procedure, which then judges the request itself", async () => {
    const user = await signUp("procedures@example.com");
    const token = await user.token();
    const expected: Record<ProcedureName, string> = {
      createWorkspace: "FORBIDDEN",
      acceptInvite: "NOT_FOUND",
      inviteToWorkspace: "NOT_FOUND",
      removeUsersFromWorkspace: "NOT_FOUND",
    };
    for (const [name, input] of Object.entries(procedures)) {
      const result = await callProcedure(name as ProcedureName, input, token);
      expect({ name, ...result }).toMatchObject({ name, ok: false, code: expected[name as ProcedureName] });
    }
  });

  it.each(plainEndpoints)("$name refuses a missing, forged, expired, foreign or wrong-template token", async (endpoint) => {
    for (const [label, token] of await badTokens("qw-main")) {
      const res = await endpoint.call(token);
      const body = await res.json();
      expect({ label, status: res.status }).toEqual({ label, status: 401 });
      expect(body).toEqual({ data: null, error: { message: expect.any(String) } });
    }
  });

  it.each(plainEndpoints)("$name lets a real qw-main token through and answers in the envelope", async (endpoint) => {
    const user = await signUp(`plain-${endpoint.name.split("/").at(-1)}@example.com`);
    const res = await endpoint.call(await user.token("qw-main"));
    expect(res.status).toBe(endpoint.through[0]);
    const body = await res.json();
    expect(body).toEqual({ data: null, error: { message: expect.stringMatching(endpoint.through[1]) } });
  });

  it("refuses at once every token of a session that was signed out of, and only of that one", async () => {
    const user = await signUp("signs-out@example.com");
    const other = authCaller(authBase, cloud.cert);
    const first = await user.token();
    const main = await user.token("qw-main");
    const calls = async () => ({
      procedure: (await callProcedure("acceptInvite", procedures.acceptInvite, first)).code,
      runChat: (await plainEndpoints[0]!.call(main)).status,
      webContent: (await plainEndpoints[1]!.call(main)).status,
    });
    expect(await calls()).toEqual({ procedure: "NOT_FOUND", runChat: 404, webContent: 422 });
    // the same person signed in elsewhere keeps that sign-in
    const elsewhere = await signIn(other, "signs-out@example.com");

    await user.c.call("DELETE", "/v1/client/sessions");
    expect(await calls()).toEqual({ procedure: "UNAUTHORIZED", runChat: 401, webContent: 401 });
    const refused = await plainEndpoints[1]!.call(main);
    expect((await refused.json()).error.message).toMatch(/signed out/);
    expect((await callProcedure("acceptInvite", procedures.acceptInvite, await elsewhere())).code).toBe("NOT_FOUND");
  });

  it("answers 503, not 401, while the key set cannot be fetched", async () => {
    const blind = await startBackend(
      backendOptions({ auth: { ...backendOptions().auth, jwksUrl: "https://localhost:1/.well-known/jwks.json" } }),
    );
    try {
      const res = await fetch(`${blind.url}/rpc/webContent?url=https%3A%2F%2Fexample.com`, {
        headers: { Authorization: `Bearer ${await mint({ tpl: "qw-main" })}` },
      });
      expect(res.status).toBe(503);
      expect((await res.json()).error.message).toMatch(/cannot be reached/);
    } finally {
      await blind.close();
    }
  });

  it("never writes a token into its log", async () => {
    const token = await mint();
    await callProcedure("acceptInvite", { workspaceId: "" }, token.slice(0, -3) + "AAA");
    expect(logged.join("\n")).not.toContain(token.split(".")[2]!.slice(0, 20));
    expect(logged.some((l) => l.includes("refused"))).toBe(true);
  });
});

describe("backend: request validation", () => {
  it.each([
    ["createWorkspace", { name: "", clerkId: "user_a" }, /name: Workspace name is required/],
    ["createWorkspace", { name: "x".repeat(101), clerkId: "user_a" }, /name: Workspace name is too long/],
    ["createWorkspace", { name: "Notes", clerkId: "team_a" }, /clerkId: Invalid clerk Id/],
    ["createWorkspace", { name: "Notes" }, /clerkId: The owner id is required/],
    ["acceptInvite", {}, /workspaceId: The workspace id is required/],
    ["inviteToWorkspace", { ...procedures.inviteToWorkspace, emailAddress: "not an address" }, /emailAddress: Enter a valid email address/],
    ["removeUsersFromWorkspace", { ...procedures.removeUsersFromWorkspace, usersToRemove: [] }, /usersToRemove: Name at least one member/],
    ["removeUsersFromWorkspace", { ...procedures.removeUsersFromWorkspace, usersToRemove: [{ clerkUserId: "user_a" }] }, /usersToRemove\.0\.jazzAccountId/],
  ] as [ProcedureName, unknown, RegExp][])("%s refuses %j", async (name, input, message) => {
    const result = await callProcedure(name, input, await mint());
    expect(result).toMatchObject({ ok: false, code: "BAD_REQUEST", status: 400 });
    expect(result.message).toMatch(message);
  });

  it("takes a name of exactly 100 characters", async () => {
    // past validation: the caller is no admin of that organisation
    const result = await callProcedure("createWorkspace", { name: "x".repeat(100), clerkId: "org_a" }, await mint());
    expect(result.code).toBe("FORBIDDEN");
  });

  it.each([
    ["a body that is not JSON", "{chatId", /must be JSON/],
    ["a missing reply message id", { chatId: "c", workspaceId: "w" }, /replyMessageId: The reply message id is required/],
    ["a number for a chat id", { chatId: 1, workspaceId: "w", replyMessageId: "m" }, /chatId/],
  ])("runChat refuses %s with 400 in the envelope", async (_label, body, message) => {
    const res = await plainEndpoints[0]!.call(await mint({ tpl: "qw-main" }), body);
    expect(res.status).toBe(400);
    expect((await res.json()).error.message).toMatch(message);
  });

  it.each([
    ["no url", null, /url parameter is required/],
    ["a relative address", "/page", /full address/],
    ["an ftp address", "ftp://example.com/file", /Only http and https/],
  ])("webContent refuses %s with 400 in the envelope", async (_label, url, message) => {
    const res = await plainEndpoints[1]!.call(await mint({ tpl: "qw-main" }), url);
    expect(res.status).toBe(400);
    expect((await res.json())).toEqual({ data: null, error: { message: expect.stringMatching(message) } });
  });
});

describe("backend: CORS", () => {
  const preflight = (path: string, origin: string, method: string) =>
    fetch(`${backend.url}${path}`, {
      method: "OPTIONS",
      headers: {
        Origin: origin,
        "Access-Control-Request-Method": method,
        "Access-Control-Request-Headers": "authorization,content-type,trpc-accept",
      },
    });

  it.each([
    ["app://localhost", "/trpc/createWorkspace", "POST"],
    ["http://localhost:3003", "/rpc/runChat", "POST"],
    ["http://localhost:5173", "/rpc/webContent", "GET"],
  ])("answers a preflight from %s with the authorization header allowed", async (origin, path, method) => {
    const res = await preflight(path, origin, method);
    expect(res.status).toBeLessThan(300);
    expect(res.headers.get("access-control-allow-origin")).toBe(origin);
    expect(res.headers.get("access-control-allow-headers")?.split(",")).toContain("authorization");
    expect(res.headers.get("access-control-allow-methods")).toContain(method);
  });

  it("marks the app's actual calls, streamed or refused, as readable by its origin", async () => {
    const call = (token?: string) =>
      fetch(`${backend.url}/trpc/createWorkspace?batch=1`, {
        method: "POST",
        headers: {
          Origin: "app://localhost",
          "content-type": "application/json",
          "trpc-accept": "application/jsonl",
          ...(token ? { authorization: `Bearer ${token}` } : {}),
        },
        body: JSON.stringify({ 0: procedures.createWorkspace }),
      });
    for (const res of [await call(await mint()), await call()]) {
      expect(res.headers.get("access-control-allow-origin")).toBe("app://localhost");
      await res.text();
    }
  });

  it.each(["https://evil.example", "null", "app://elsewhere", "http://localhost:3004"])(
    "does not allow the origin %s",
    async (origin) => {
      const res = await preflight("/trpc/createWorkspace", origin, "POST");
      expect(res.headers.get("access-control-allow-origin")).toBeNull();
      const call = await fetch(`${backend.url}/rpc/webContent?url=x`, { headers: { Origin: origin } });
      expect(call.headers.get("access-control-allow-origin")).toBeNull();
    },
  );
});

describe("backend: worker account and admin client", () => {
  it("creates its sync account once, keeps it private, and the account logs in with it", async () => {
    const file = workerAccountFile(cloud.files.dir);
    expect(fs.statSync(file).mode & 0o777).toBe(0o600);
    const stored = JSON.parse(fs.readFileSync(file, "utf8"));
    expect(stored.accountID).toBe(backend.workerAccountId);
    expect(stored.accountID).toMatch(/^co_z/);
    expect(logged.join("\n")).not.toContain(stored.accountSecret);

    const again = await startBackend(backendOptions());
    expect(again.workerAccountId).toBe(backend.workerAccountId);
    await again.close();

    const crypto = await NapiCrypto.create();
    const node = await LocalNode.withLoadedAccount({
      accountID: stored.accountID,
      accountSecret: stored.accountSecret,
      sessionID: undefined,
      peers: [await openSyncPeer(syncUrl(), cloud.cert)],
      crypto,
    });
    expect(node.getCurrentAgent().id).toBeTruthy();
    await node.gracefulShutdown();
  });

  it("fails to start with a clear message when the sync server cannot be reached on first start", async () => {
    const fresh = fs.mkdtempSync(`${cloud.files.dir}/fresh-`);
    await expect(startBackend(backendOptions({ dataDir: fresh, syncUrl: "wss://localhost:1/?key=x" }))).rejects.toThrow(
      /sync server at wss:\/\/localhost:1 cannot be reached/,
    );
    expect(fs.existsSync(workerAccountFile(fresh))).toBe(false);
  });

  it("writes public metadata through the admin interface, and a wrong secret is refused", async () => {
    const user = await signUp("metadata@example.com");
    await backend.admin.updateUserPublicMetadata(user.userId, { jazzWorkspaceIds: ["co_zOne"], jazzWorkspaceInvitations: [] });
    await backend.admin.updateUserPublicMetadata(user.userId, { jazzWorkspaceInvitations: null });
    expect((await backend.admin.getUser(user.userId)).publicMetadata).toEqual({ jazzWorkspaceIds: ["co_zOne"] });
    expect((await backend.admin.findUserByEmail("metadata@example.com"))?.id).toBe(user.userId);
    expect((await user.c.call("GET", "/v1/me")).body.response.publicMetadata).toEqual({ jazzWorkspaceIds: ["co_zOne"] });

    const intruder = createAuthAdminClient({ baseUrl: authBase, secretKey: "sk_test_wrong", ca: cloud.cert });
    const refused = await intruder.updateUserPublicMetadata(user.userId, { jazzWorkspaceIds: [] }).catch((e) => e);
    expect(refused).toBeInstanceOf(AuthAdminError);
    expect(refused.status).toBe(401);
  });
});
