// @vitest-environment happy-dom
import { act, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Clerk } from "../src/clerk.ts";
import { ClerkProvider, useAuth, useClerk, useOrganizationList, useSession, useUser } from "../src/react.tsx";
import { lastCode, memoryTransport, useLocalCloud } from "./helpers.ts";

const cloud = useLocalCloud();

function Status() {
  const auth = useAuth();
  const { session } = useSession();
  const { user } = useUser();
  const clerk = useClerk();
  const orgs = useOrganizationList({ userMemberships: { pageSize: 100 } });
  return (
    <p data-testid="status">
      {[
        auth.isLoaded ? "loaded" : "loading",
        auth.isSignedIn ? "in" : "out",
        session?.id === clerk.session?.id ? "same-session" : "other-session",
        user?.primaryEmailAddress?.emailAddress ?? "nobody",
        orgs.isLoaded && orgs.userMemberships.data ? `orgs:${orgs.userMemberships.data.map((m) => m.role).join(",")}` : "orgs:-",
      ].join(" ")}
    </p>
  );
}

describe("React provider and hooks", () => {
  it("follow the client from signed out to signed in, with the memberships, and publish the client", async () => {
    const clerk = new Clerk({ publishableKey: cloud().endpoints.publishableKey, transport: memoryTransport(cloud().cert) });
    await clerk.load();
    render(
      <ClerkProvider clerk={clerk} publishableKey={clerk.publishableKey}>
        <Status />
      </ClerkProvider>,
    );
    expect(screen.getByTestId("status").textContent).toBe("loaded out same-session nobody orgs:-");
    await waitFor(() => expect(window.Clerk).toBe(clerk));

    await act(async () => {
      await clerk.client!.signUp.create({ legalAccepted: true, emailAddress: "hooks@example.com" });
      await clerk.client!.signUp.prepareVerification({ strategy: "email_code" });
      const done = await clerk.client!.signUp.attemptEmailAddressVerification({ code: lastCode(cloud(), "hooks@example.com") });
      await clerk.setActive({ session: done.createdSessionId });
    });
    // the memberships come from the local cloud, which shares the machine with every other test
    await waitFor(
      () => expect(screen.getByTestId("status").textContent).toBe("loaded in same-session hooks@example.com orgs:"),
      { timeout: 10_000 },
    );
  });
});
