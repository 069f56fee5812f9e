import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startAuthService, type AuthService } from "../src/auth/service.ts";
import { createTokenVerifier } from "../src/auth/verify.ts";
import type { CloudMaterial } from "../src/init.ts";
import { authCaller, tempCloud } from "./helpers.ts";

let cloud: CloudMaterial;
let auth: AuthService;
let base: string;
const clock = { offset: 0 };

beforeAll(async () => {
  cloud = await tempCloud();
  auth = await startAuthService({
    dbFile: cloud.files.authDb,
    tls: { cert: cloud.cert, key: cloud.key },
    port: 0,
    issuer: "https://localhost:issuer",
    jwtPrivateJwk: cloud.secrets.jwtPrivateJwk,
    secretKey: cloud.secrets.authSecretKey,
    testOutbox: true,
    print: () => {},
    now: () => Date.now() + clock.offset,
  });
  base = `https://localhost:${auth.port}`;
});

afterAll(() => auth?.close());

const caller = () => authCaller(base, cloud.cert);

async function lastCode(email: string) {
  const { body } = await caller().call("GET", `/__test/outbox?email=${encodeURIComponent(email)}`);
  return body.messages.at(-1).code as string;
}

async function signUp(email: string) {
  const c = caller();
  const created = await c.call("POST", "/v1/client/sign_ups", { emailAddress: email, legalAccepted: true });
  expect(created.status).toBe(200);
  const id = created.body.response.id;
  await c.call("POST", `/v1/client/sign_ups/${id}/prepare_verification`, { strategy: "email_code" });
  const done = await c.call("POST", `/v1/client/sign_ups/${id}/attempt_verification`, { code: await lastCode(email) });
  expect(done.body.response).toMatchObject({ status: "complete" });
  await c.call("POST", `/v1/client/sessions/${done.body.response.createdSessionId}/touch`);
  return { c, sessionId: done.body.response.createdSessionId as string, userId: done.body.response.createdUserId as string };
}

async function startSignIn(email: string) {
  const c = caller();
  const res = await c.call("POST", "/v1/client/sign_ins", { identifier: email, strategy: "email_code" });
  expect(res.status).toBe(200);
  return { c, id: res.body.response.id as string };
}

const attemptSignIn = (s: { c: ReturnType<typeof caller>; id: string }, code: string) =>
  s.c.call("POST", `/v1/client/sign_ins/${s.id}/attempt_first_factor`, { strategy: "email_code", code });

describe("sign-up and sign-in by email code", () => {
  it("signs up a new address and signs the same user in later", async () => {
    const { c, userId } = await signUp("new.person@example.com");
    expect(userId).toMatch(/^user_/);
    const me = await c.call("GET", "/v1/client");
    expect(me.body.response).toBeNull();
    expect(me.body.client.sessions[0].user).toMatchObject({
      id: userId,
      emailAddresses: [{ emailAddress: "new.person@example.com" }],
      publicMetadata: {},
      unsafeMetadata: {},
    });

    const s = await startSignIn("New.Person@example.com");
    const code = await lastCode("new.person@example.com");
    expect(code).toMatch(/^[A-Z0-9]{6}$/);
    const done = await attemptSignIn(s, code.toLowerCase());
    expect(done.body.response).toMatchObject({ status: "complete" });
    const touched = await s.c.call("POST", `/v1/client/sessions/${done.body.response.createdSessionId}/touch`);
    expect(touched.body.client.sessions[0].user.id).toBe(userId);
  });

  it.each([
    ["a sign-up of a known address", "POST", "/v1/client/sign_ups", { emailAddress: "new.person@example.com" }, 422, "That email address is taken. Please try another."],
    ["a sign-in of an unknown address", "POST", "/v1/client/sign_ins", { identifier: "nobody@example.com", strategy: "email_code" }, 422, "Couldn't find your account. Check the email address or sign up."],
    ["a sign-in with another strategy", "POST", "/v1/client/sign_ins", { identifier: "new.person@example.com", strategy: "password" }, 422, 'Only sign-in by email code ("email_code") is available.'],
    ["an address that is not one", "POST", "/v1/client/sign_ups", { emailAddress: "not-an-address" }, 422, "Enter a valid email address."],
  ])("refuses %s with one error shape", async (_label, method, path, body, status, message) => {
    const res = await caller().call(method, path, body);
    expect(res.status).toBe(status);
    expect(res.body).toEqual({ errors: [expect.objectContaining({ code: expect.any(String), message, longMessage: expect.any(String) })] });
  });

  it("refuses a wrong code with its message, then too many attempts until a resend", async () => {
    await signUp("counted@example.com");
    const s = await startSignIn("counted@example.com");
    const good = await lastCode("counted@example.com");
    const wrong = good === "AAAAAA" ? "BBBBBB" : "AAAAAA";
    for (let i = 0; i < 4; i++) {
      const res = await attemptSignIn(s, wrong);
      expect(res.status).toBe(422);
      expect(res.body.errors[0].message).toBe("Incorrect code. Check the code in your email and try again.");
    }
    const fifth = await attemptSignIn(s, wrong);
    expect(fifth.status).toBe(429);
    const afterLimit = await attemptSignIn(s, good);
    expect(afterLimit.body.errors[0].message).toBe('Too many incorrect codes. Click "Resend code" to get a new one.');

    await s.c.call("POST", `/v1/client/sign_ins/${s.id}/prepare_first_factor`, { strategy: "email_code" });
    const fresh = await lastCode("counted@example.com");
    expect((await attemptSignIn(s, good === fresh ? wrong : good)).status).toBeGreaterThanOrEqual(400);
    expect((await attemptSignIn(s, fresh)).body.response).toMatchObject({ status: "complete" });
  });

  it("refuses an expired code and accepts the resent one", async () => {
    await signUp("late@example.com");
    const s = await startSignIn("late@example.com");
    const code = await lastCode("late@example.com");
    clock.offset = 11 * 60_000;
    try {
      const res = await attemptSignIn(s, code);
      expect(res.body.errors[0]).toMatchObject({ code: "verification_expired" });
      await s.c.call("POST", `/v1/client/sign_ins/${s.id}/prepare_first_factor`, { strategy: "email_code" });
      expect((await attemptSignIn(s, await lastCode("late@example.com"))).body.response.status).toBe("complete");
    } finally {
      clock.offset = 0;
    }
  });

  it("signs out: the client loses its sessions and tokens are no longer made", async () => {
    const { c, sessionId } = await signUp("leaving@example.com");
    await c.call("DELETE", "/v1/client/sessions");
    const after = await c.call("GET", "/v1/client");
    expect(after.body.client).toMatchObject({ sessions: [], lastActiveSessionId: null });
    expect((await c.call("POST", `/v1/client/sessions/${sessionId}/tokens`)).status).toBe(401);
  });
});

describe("session tokens", () => {
  let verify: ReturnType<typeof createTokenVerifier>;
  let session: Awaited<ReturnType<typeof signUp>>;
  const token = async (template?: string) =>
    (await session.c.call("POST", `/v1/client/sessions/${session.sessionId}/tokens${template ? `/${template}` : ""}`)).body.jwt as string;

  beforeAll(async () => {
    verify = createTokenVerifier({ jwksUrl: `${base}/.well-known/jwks.json`, issuer: "https://localhost:issuer", ca: cloud.cert });
    session = await signUp("tokens@example.com");
  });

  it("verifies the default token and the qw-main token with the key set", async () => {
    await expect(verify(await token())).resolves.toMatchObject({ userId: session.userId, sessionId: session.sessionId });
    await expect(verify(await token("qw-main"), { template: "qw-main" })).resolves.toMatchObject({ template: "qw-main" });
  });

  it.each([
    ["a bad signature", async () => {
      const [h, p, sig] = (await token()).split(".");
      return { jwt: `${h}.${p}.${sig!.startsWith("A") ? "B" : "A"}${sig!.slice(1)}`, template: undefined };
    }],
    ["an expired token", async () => {
      clock.offset = -3600_000;
      try {
        return { jwt: await token(), template: undefined };
      } finally {
        clock.offset = 0;
      }
    }],
    ["a token of another template", async () => ({ jwt: await token(), template: "qw-main" })],
    ["a template token where the default is expected", async () => ({ jwt: await token("qw-main"), template: undefined })],
  ])("refuses %s", async (_label, make) => {
    const { jwt, template } = await make();
    await expect(verify(jwt, { template })).rejects.toThrow();
  });

  it("has no unknown templates", async () => {
    const res = await session.c.call("POST", `/v1/client/sessions/${session.sessionId}/tokens/other`);
    expect(res.status).toBe(404);
  });
});

describe("metadata", () => {
  it("lets only the admin interface write public metadata, and a reload sees it", async () => {
    const { c, userId } = await signUp("meta@example.com");
    const byUser = await c.call("PATCH", "/v1/me", { publicMetadata: { jazzWorkspaceIds: ["mine"] } });
    expect(byUser.status).toBe(403);

    const admin = caller();
    const noKey = await admin.call("PATCH", `/v1/admin/users/${userId}/metadata`, { publicMetadata: { jazzWorkspaceIds: ["w1"] } });
    expect(noKey.status).toBe(401);
    const wrongKey = await admin.call("PATCH", `/v1/admin/users/${userId}/metadata`, { publicMetadata: { x: 1 } }, { authorization: "Bearer sk_test_wrong" });
    expect(wrongKey.status).toBe(401);
    const ok = await admin.call("PATCH", `/v1/admin/users/${userId}/metadata`, { publicMetadata: { jazzWorkspaceIds: ["w1"] } }, { authorization: `Bearer ${cloud.secrets.authSecretKey}` });
    expect(ok.status).toBe(200);

    const me = await c.call("GET", "/v1/me");
    expect(me.body.response.publicMetadata).toEqual({ jazzWorkspaceIds: ["w1"] });
  });

  it("serves a user's unsafe metadata to that user's session only", async () => {
    const alice = await signUp("alice@example.com");
    const bob = await signUp("bob@example.com");
    const secret = { jazzAccountID: "co_zAlice", jazzAccountSecret: "sealerSecret_zTopSecret" };
    expect((await alice.c.call("PATCH", "/v1/me", { unsafeMetadata: secret })).body.response.unsafeMetadata).toEqual(secret);

    const adminHeaders = { authorization: `Bearer ${cloud.secrets.authSecretKey}` };
    const org = await caller().call("POST", "/v1/admin/organizations", { name: "Team", createdBy: alice.userId, publicMetadata: { jazzWorkspaceIds: ["t1"] } }, adminHeaders);
    await caller().call("POST", `/v1/admin/organizations/${org.body.id}/memberships`, { userId: bob.userId }, adminHeaders);

    const seenByOthers = [
      await bob.c.call("GET", "/v1/client"),
      await bob.c.call("GET", "/v1/me"),
      await bob.c.call("GET", "/v1/me/organization_memberships?limit=100"),
      await caller().call("GET", `/v1/admin/users/${alice.userId}`, undefined, adminHeaders),
      await caller().call("GET", `/v1/admin/organizations/${org.body.id}/memberships`, undefined, adminHeaders),
      await caller().call("GET", "/v1/me"),
    ];
    for (const res of seenByOthers) expect(JSON.stringify(res.body)).not.toContain("sealerSecret_zTopSecret");

    const memberships = (await alice.c.call("GET", "/v1/me/organization_memberships?limit=100")).body.response;
    expect(memberships).toMatchObject({
      totalCount: 1,
      data: [{ role: "org:admin", organization: { id: expect.stringMatching(/^org_/), publicMetadata: { jazzWorkspaceIds: ["t1"] } } }],
    });
    expect(seenByOthers[2]!.body.response.data[0].role).toBe("org:member");
  });
});

describe("outbox", () => {
  it("exists only when the test setting turns it on", async () => {
    const quiet = await startAuthService({
      dbFile: cloud.files.authDb,
      tls: { cert: cloud.cert, key: cloud.key },
      port: 0,
      issuer: base,
      jwtPrivateJwk: cloud.secrets.jwtPrivateJwk,
      secretKey: cloud.secrets.authSecretKey,
      print: () => {},
    });
    try {
      const res = await authCaller(`https://localhost:${quiet.port}`, cloud.cert).call("GET", "/__test/outbox");
      expect(res.status).toBe(404);
    } finally {
      await quiet.close();
    }
  });
});
