import { createTokenVerifier } from "@quendelworth/local-cloud";
import type { MinimalClerkClient } from "jazz-tools";
import { describe, expect, it } from "vitest";
import { Clerk, type ClerkState } from "../src/clerk.ts";
import { isClerkAPIResponseError } from "../src/errors.ts";
import { lastCode, memoryTransport, useLocalCloud } from "./helpers.ts";

const cloud = useLocalCloud();

async function freshClient(navigate?: (url: string) => void) {
  const clerk = new Clerk({ publishableKey: cloud().endpoints.publishableKey, transport: memoryTransport(cloud().cert), navigate });
  await clerk.load();
  return clerk;
}

/** The sign-in page's flow: try to sign up, fall back to signing in. */
async function signInByCode(clerk: Clerk, email: string, code?: (sent: string) => string) {
  let kind: "sign_up" | "sign_in";
  try {
    await clerk.client!.signUp.create({ legalAccepted: true, emailAddress: email });
    await clerk.client!.signUp.prepareVerification({ strategy: "email_code" });
    kind = "sign_up";
  } catch {
    await clerk.client!.signIn.create({ identifier: email, strategy: "email_code" });
    kind = "sign_in";
  }
  const sent = lastCode(cloud(), email);
  const entered = code ? code(sent) : sent;
  const result =
    kind === "sign_up"
      ? await clerk.client!.signUp.attemptEmailAddressVerification({ code: entered })
      : await clerk.client!.signIn.attemptFirstFactor({ strategy: "email_code", code: entered });
  await clerk.setActive({ session: result.createdSessionId });
  return kind;
}

describe("authentication client", () => {
  it("signs up, reports the user to listeners, makes both tokens and signs out", async () => {
    const navigated: string[] = [];
    const clerk = await freshClient((url) => navigated.push(url));
    const seen: ClerkState[] = [];
    const unsubscribe = clerk.addListener((state) => seen.push(state));
    expect(seen).toHaveLength(1);
    expect(seen[0]!.user).toBeNull();

    expect(await signInByCode(clerk, "first@example.com")).toBe("sign_up");
    const user = seen.at(-1)!.user!;
    expect(user).toMatchObject({
      id: expect.stringMatching(/^user_/),
      primaryEmailAddress: { emailAddress: "first@example.com" },
      publicMetadata: {},
      unsafeMetadata: {},
    });

    const verify = createTokenVerifier({ jwksUrl: cloud().endpoints.jwksUrl, issuer: cloud().endpoints.issuer, ca: cloud().cert });
    const session = clerk.session!;
    const token = await session.getToken();
    expect(await session.getToken()).toBe(token);
    await expect(verify(token!)).resolves.toMatchObject({ userId: user.id, sessionId: session.id });
    const main = (await session.getToken({ template: "qw-main" }))!;
    await expect(verify(main, { template: "qw-main" })).resolves.toMatchObject({ userId: user.id });
    // an address the backend refuses without fetching: 422 means the token was taken
    const describePage = () =>
      fetch(`${cloud().endpoints.backendUrl}/rpc/webContent?url=${encodeURIComponent("http://10.0.0.1/")}`, { headers: { Authorization: `Bearer ${main}` } });
    expect((await describePage()).status).toBe(422);

    await clerk.signOut({ redirectUrl: "/signin" });
    expect(seen.at(-1)!.user).toBeNull();
    expect(navigated).toEqual(["/signin"]);
    expect(await session.getToken()).toBeNull();
    // the session ended at the service: a token made before signing out is refused at once
    expect((await describePage()).status).toBe(401);
    unsubscribe();
  });

  it("signs a known address in through the fallback and sees its metadata after a reload", async () => {
    const first = await freshClient();
    await signInByCode(first, "known@example.com");
    const userId = first.user!.id;

    const admin = await fetchAdmin(`/v1/admin/users/${userId}/metadata`, { publicMetadata: { jazzWorkspaceIds: ["w1"] } });
    expect(admin.status).toBe(200);
    expect(first.user!.publicMetadata).toEqual({});
    const reloaded = await first.user!.reload();
    expect(reloaded.publicMetadata).toEqual({ jazzWorkspaceIds: ["w1"] });

    const second = await freshClient();
    expect(await signInByCode(second, "known@example.com")).toBe("sign_in");
    expect(second.user!.id).toBe(userId);
  });

  it("makes one client when the first calls run at the same time", async () => {
    const transport = memoryTransport(cloud().cert);
    const issued: string[] = [];
    const setClientToken = transport.setClientToken;
    transport.setClientToken = async (token) => {
      issued.push(token);
      await setClientToken(token);
    };
    const clerk = new Clerk({ publishableKey: cloud().endpoints.publishableKey, transport });
    await Promise.all([clerk.load(), clerk.load(), clerk.load()]);
    expect(issued).toHaveLength(1);
  });

  it("raises the service's message as an API response error for a wrong code", async () => {
    const clerk = await freshClient();
    const error = await signInByCode(clerk, "typo@example.com", (sent) => (sent === "ZZZZZZ" ? "YYYYYY" : "ZZZZZZ")).catch((e: unknown) => e);
    expect(isClerkAPIResponseError(error)).toBe(true);
    expect((error as Error).message).toBe("Incorrect code. Check the code in your email and try again.");
    expect(isClerkAPIResponseError(new Error("network down"))).toBe(false);
    expect(clerk.user).toBeNull();
  });

  it("keeps unsafe metadata through update, fits the sync framework's minimal client, and lists memberships", async () => {
    const clerk = await freshClient();
    await signInByCode(clerk, "member@example.com");
    const minimal: MinimalClerkClient = clerk;
    const credentials = { jazzAccountID: "co_zTest", jazzAccountSecret: "sealerSecret_zTest" };
    // The framework calls update unbound.
    const { update } = minimal.user!;
    await update({ unsafeMetadata: credentials });
    expect(clerk.user!.unsafeMetadata).toEqual(credentials);

    const org = await fetchAdmin("/v1/admin/organizations", { name: "Team", createdBy: clerk.user!.id, publicMetadata: { jazzWorkspaceIds: ["t1"] } }, "POST");
    expect(org.status).toBe(200);
    const page = await clerk.user!.getOrganizationMemberships({ pageSize: 100 });
    expect(page).toMatchObject({
      total_count: 1,
      data: [{ role: "org:admin", organization: { id: expect.stringMatching(/^org_/), publicMetadata: { jazzWorkspaceIds: ["t1"] } } }],
    });
  });
});

async function fetchAdmin(path: string, body: unknown, method = "PATCH") {
  const transport = memoryTransport(cloud().cert);
  return transport.fetch(`${cloud().endpoints.authUrl}${path}`, {
    method,
    headers: { "content-type": "application/json", authorization: `Bearer ${cloud().secrets.authSecretKey}` },
    body: JSON.stringify(body),
  });
}
