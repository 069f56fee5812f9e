import Database from "better-sqlite3";
import { afterEach, describe, expect, it } from "vitest";
import { codeLogic } from "../src/auth/codes.ts";
import type { AuthContext } from "../src/auth/context.ts";
import { migrateAuthDb } from "../src/auth/db.ts";
import { prepareQueries } from "../src/auth/queries.ts";
import { userChanges } from "../src/auth/user-changes.ts";
import { DEFAULT_AUTH_SETTINGS } from "../src/settings.ts";
import { authCaller, startAuthFor, tempCloud } from "./helpers.ts";

// One client with one sign-up attempt whose code has been sent.
function fixture() {
  const db = new Database(":memory:");
  migrateAuthDb(db);
  const ctx: AuthContext = {
    db,
    q: prepareQueries(db),
    settings: DEFAULT_AUTH_SETTINGS,
    now: Date.now,
    print: () => {},
    outbox: [],
    userChanges: userChanges(),
  };
  ctx.q.insertClient.run("client_1", "hash", Date.now());
  ctx.q.insertAttempt.run("sua_1", "sign_up", "client_1", "a@example.com", null, 1, Date.now());
  const codes = codeLogic(ctx);
  codes.sendCode(ctx.q.attemptById.get("sua_1")!);
  const attempt = () => ctx.q.attemptById.get("sua_1")!;
  const users = () => db.prepare("SELECT COUNT(*) AS n FROM users").get() as { n: number };
  const makeUser = () => {
    ctx.q.insertUser.run("user_1", "a@example.com", "idn_1", 1, 1);
    return { userId: "user_1", sessionId: codes.createSession("client_1", "user_1") };
  };
  return { db, codes, code: ctx.outbox.at(-1)!.code, attempt, users, makeUser };
}

let open: Database.Database[] = [];
afterEach(() => {
  for (const db of open) db.close();
  open = [];
});

describe("verifying a code", () => {
  it("keeps a wrong code counted although the call fails", () => {
    const f = fixture();
    open.push(f.db);
    expect(() => f.codes.verifyCode(f.attempt(), "WRONG1", f.makeUser)).toThrow("Incorrect code.");
    expect(f.attempt()).toMatchObject({ code_attempts: 1, verification: "unverified" });
    expect(f.users().n).toBe(0);
  });

  it("drops the rows of a completion that fails, leaving the attempt open for the same code", () => {
    const f = fixture();
    open.push(f.db);
    const failing = () => {
      f.makeUser();
      throw new Error("disk full");
    };
    expect(() => f.codes.verifyCode(f.attempt(), f.code, failing)).toThrow("disk full");
    expect(f.users().n).toBe(0);
    expect(f.db.prepare("SELECT COUNT(*) AS n FROM sessions").get()).toEqual({ n: 0 });
    expect(f.attempt()).toMatchObject({ code_attempts: 0, verification: "unverified", created_user_id: null });

    f.codes.verifyCode(f.attempt(), f.code, f.makeUser);
    expect(f.attempt()).toMatchObject({ verification: "verified", created_user_id: "user_1" });
    expect(f.users().n).toBe(1);
  });
});

describe("clients", () => {
  it("makes one client on first contact, on /v1/client and /v1/me alike", async () => {
    const cloud = await tempCloud();
    const auth = await startAuthFor(cloud);
    try {
      const base = `https://localhost:${auth.port}`;
      const first = await authCaller(base, cloud.cert).call("GET", "/v1/client");
      await authCaller(base, cloud.cert).call("GET", "/v1/me");
      const db = new Database(cloud.files.authDb, { readonly: true });
      open.push(db);
      const ids = db.prepare("SELECT id FROM clients ORDER BY created_at").all() as { id: string }[];
      expect(ids).toHaveLength(2);
      expect(ids.map((r) => r.id)).toContain(first.body.client.id);
    } finally {
      await auth.close();
    }
  });
});
