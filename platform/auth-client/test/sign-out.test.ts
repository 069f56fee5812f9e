import { describe, expect, it } from "vitest";
import { Clerk, type ClerkLogger } from "../src/clerk.ts";
import { lastCode, memoryTransport, useLocalCloud } from "./helpers.ts";

const cloud = useLocalCloud();

/** A transport whose service can be taken out of reach, as a dropped network does. */
function switchableTransport() {
  const transport = memoryTransport(cloud().cert);
  const reach = transport.fetch;
  const line = { down: false };
  transport.fetch = (url, init) => (line.down ? Promise.reject(new TypeError("fetch failed")) : reach(url, init));
  return { transport, line };
}

/** A logger that resolves `reached` once a sign-out reached the service. */
function watchingLogger() {
  let heard!: () => void;
  const reached = new Promise<void>((resolve) => (heard = resolve));
  const lines: string[] = [];
  const log = (_: Record<string, unknown>, message: string) => {
    lines.push(message);
    if (message === "The sign-out reached the authentication service") heard();
  };
  const logger: ClerkLogger = { debug: log, info: log, warn: log, error: log };
  return { logger, reached, lines };
}

let people = 0;
async function signedIn(signOutRetryMs: number) {
  const { transport, line } = switchableTransport();
  const watch = watchingLogger();
  const navigated: string[] = [];
  const clerk = new Clerk({
    publishableKey: cloud().endpoints.publishableKey,
    transport,
    logger: watch.logger,
    navigate: (url) => navigated.push(url),
    signOutRetryMs,
  });
  await clerk.load();
  const email = `leaving${++people}@example.com`;
  await clerk.client!.signUp.create({ legalAccepted: true, emailAddress: email });
  await clerk.client!.signUp.prepareVerification({ strategy: "email_code" });
  const result = await clerk.client!.signUp.attemptEmailAddressVerification({ code: lastCode(cloud(), email) });
  await clerk.setActive({ session: result.createdSessionId });
  const token = (await clerk.session!.getToken({ template: "qw-main" }))!;
  // the backend refuses this address without fetching it: 422 while the session stands, 401 once it ended
  const sessionStands = async () => {
    const res = await fetch(`${cloud().endpoints.backendUrl}/rpc/webContent?url=${encodeURIComponent("http://10.0.0.1/")}`, {
      headers: { Authorization: `Bearer ${token}` },
    });
    return res.status === 422;
  };
  expect(await sessionStands()).toBe(true);
  return { clerk, transport, line, watch, navigated, sessionStands, keptSignedIn: clerk.stateJSON().client };
}

type Setup = Awaited<ReturnType<typeof signedIn>>;

describe("signing out while the sign-in service cannot be reached", () => {
  it("signs out at the service and here, and follows the redirect, while it is reached", async () => {
    const { clerk, navigated, sessionStands } = await signedIn(60_000);
    await clerk.signOut({ redirectUrl: "/signin" });
    expect(clerk.user).toBeNull();
    expect(navigated).toEqual(["/signin"]);
    expect(await sessionStands()).toBe(false);
  });

  const cases: { name: string; retryMs: number; then: (s: Setup) => Promise<void> }[] = [
    {
      name: "the session there ends by itself once the service answers again",
      retryMs: 20,
      then: async ({ line, watch }) => {
        line.down = false;
        await watch.reached;
      },
    },
    {
      name: "the next call to the service ends the session there first",
      retryMs: 60_000,
      then: async ({ clerk, line }) => {
        line.down = false;
        await clerk.client!.signUp.create({ legalAccepted: true, emailAddress: `next${people}@example.com` });
      },
    },
    {
      name: "a restart while the service is still out of reach stays signed out, then ends it there",
      retryMs: 60_000,
      then: async ({ transport, line, sessionStands, keptSignedIn }) => {
        // the state kept for the start may still be the signed-in one, if the sign-out's never got stored
        const restarted = new Clerk({ publishableKey: cloud().endpoints.publishableKey, transport, startState: keptSignedIn, signOutRetryMs: 60_000 });
        await restarted.load();
        expect(restarted.user).toBeNull();
        expect(await sessionStands()).toBe(true);
        line.down = false;
        await restarted.load();
        expect(restarted.user).toBeNull();
      },
    },
  ];

  it.each(cases)("ends the session on this device and tells the service later: $name", async ({ retryMs, then }) => {
    const setup = await signedIn(retryMs);
    const { clerk, line, navigated, watch, sessionStands } = setup;
    const seen: (string | null)[] = [];
    clerk.addListener((state) => seen.push(state.user?.id ?? null));
    line.down = true;
    await expect(clerk.signOut({ redirectUrl: "/signin" })).rejects.toThrow("fetch failed");
    // signed out here at once, told to every listener; the page is left to the signed-out state
    expect(clerk.user).toBeNull();
    expect(clerk.session).toBeNull();
    expect(seen.at(-1)).toBeNull();
    expect(clerk.stateJSON().session).toBeNull();
    expect(navigated).toEqual([]);
    expect(watch.lines).toContain("Signed out on this device; the authentication service could not be reached and is told when it answers");
    expect(await sessionStands()).toBe(true);

    await then(setup);
    expect(await sessionStands()).toBe(false);
    expect(clerk.user).toBeNull();
  });
});
