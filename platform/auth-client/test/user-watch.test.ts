import { describe, expect, it } from "vitest";
import { Clerk, type ClerkState } from "../src/clerk.ts";
import { lastCode, memoryTransport, useLocalCloud } from "./helpers.ts";

const cloud = useLocalCloud();

async function signedIn(email: string) {
  const transport = memoryTransport(cloud().cert);
  const requests: string[] = [];
  const reach = transport.fetch;
  const answered: string[] = [];
  transport.fetch = async (url, init) => {
    const request = `${init.method} ${new URL(url).pathname}`;
    requests.push(request);
    try {
      return await reach(url, init);
    } finally {
      answered.push(request);
    }
  };
  const clerk = new Clerk({ publishableKey: cloud().endpoints.publishableKey, transport, watchUser: true });
  await clerk.load();
  await clerk.client!.signUp.create({ legalAccepted: true, emailAddress: email });
  await clerk.client!.signUp.prepareVerification({ strategy: "email_code" });
  const result = await clerk.client!.signUp.attemptEmailAddressVerification({ code: lastCode(cloud(), email) });
  await clerk.setActive({ session: result.createdSessionId });
  return { clerk, requests, answered };
}

/** What the backend does when it invites the user: their public metadata changes at the service. */
function changeMetadata(userId: string, publicMetadata: Record<string, unknown>) {
  return memoryTransport(cloud().cert).fetch(`${cloud().endpoints.authUrl}/v1/admin/users/${userId}/metadata`, {
    method: "PATCH",
    headers: { "content-type": "application/json", authorization: `Bearer ${cloud().secrets.authSecretKey}` },
    body: JSON.stringify({ publicMetadata }),
  });
}

const invitation = { name: "Team", jazzWorkspaceId: "co_zTeam", invitedBy: "Alice" };

/** Resolves with the first state a listener hears that `matches`. */
const heard = (clerk: Clerk, matches: (state: ClerkState) => boolean) =>
  new Promise<ClerkState>((resolve) => {
    const stop = clerk.addListener((state) => {
      if (!matches(state)) return;
      queueMicrotask(() => stop());
      resolve(state);
    });
  });

describe("the signed-in user kept current", () => {
  it("hears a change of the user's metadata at the service without a reload, and the next one too", async () => {
    const { clerk, requests } = await signedIn("watched@example.com");
    const userId = clerk.user!.id;
    for (const invitations of [[invitation], [invitation, { ...invitation, jazzWorkspaceId: "co_zOther" }]]) {
      const told = heard(clerk, (s) => (s.user?.publicMetadata.jazzWorkspaceInvitations as unknown[] | undefined)?.length === invitations.length);
      expect((await changeMetadata(userId, { jazzWorkspaceInvitations: invitations })).status).toBe(200);
      await told;
    }
    expect(requests.filter((r) => r === "GET /v1/me")).toEqual([]);
  });

  it("stops watching once signed out", async () => {
    const { clerk, requests, answered } = await signedIn("leaves.watch@example.com");
    const userId = clerk.user!.id;
    const watches = (list: string[]) => list.filter((r) => r.endsWith("/v1/me/changes")).length;
    await expect.poll(() => watches(requests)).toBe(1);
    await clerk.signOut();
    // the change answers the watch held at the time; none follows it
    await changeMetadata(userId, { jazzWorkspaceInvitations: [invitation] });
    await expect.poll(() => watches(answered)).toBe(1);
    await clerk.load();
    expect(clerk.user).toBeNull();
    expect(watches(requests)).toBe(1);
  });
});
