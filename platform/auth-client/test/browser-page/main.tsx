// A page with the authentication client and the sync framework's integration, driven by the browser test.
import { useEffect } from "react";
import { createRoot } from "react-dom/client";
import { Account } from "jazz-tools";
import { JazzReactProviderWithClerk, useAgent, useIsAuthenticated } from "jazz-tools/react";
import { ClerkProvider, createBridgedClerk, useClerk, useUser } from "../../src/index.ts";

type Harness = {
  start(email: string): Promise<"sign_up" | "sign_in">;
  finish(kind: "sign_up" | "sign_in", code: string): Promise<void>;
  account: { id: string; authenticated: boolean; credentialsId: string | null } | null;
  waitForSync(): Promise<void>;
  error: string | null;
};

declare global {
  interface Window {
    harness: Harness;
  }
}

const params = new URLSearchParams(location.search);

function Probe() {
  const agent = useAgent();
  const authenticated = useIsAuthenticated();
  const { user } = useUser();
  useEffect(() => {
    const id = "$jazz" in agent ? agent.$jazz.id : null;
    const credentials = user?.unsafeMetadata?.jazzAccountID;
    window.harness.account = id
      ? { id, authenticated, credentialsId: typeof credentials === "string" ? credentials : null }
      : null;
    window.harness.waitForSync = async () => {
      if (agent instanceof Account) await agent.$jazz.waitForAllCoValuesSync();
    };
  });
  return <pre id="state">{JSON.stringify(window.harness.account)}</pre>;
}

function App() {
  const clerk = useClerk();
  return (
    <JazzReactProviderWithClerk clerk={clerk} sync={{ peer: params.get("peer") as `wss://${string}`, when: "signedUp" }}>
      <Probe />
    </JazzReactProviderWithClerk>
  );
}

async function main() {
  window.harness = {
    account: null,
    error: null,
    waitForSync: async () => {},
    start: async () => "sign_up",
    finish: async () => {},
  };
  const clerk = await createBridgedClerk({ publishableKey: params.get("pk")! });
  window.harness.start = async (email) => {
    try {
      await clerk.client!.signUp.create({ legalAccepted: true, emailAddress: email });
      await clerk.client!.signUp.prepareVerification({ strategy: "email_code" });
      return "sign_up";
    } catch {
      await clerk.client!.signIn.create({ identifier: email, strategy: "email_code" });
      return "sign_in";
    }
  };
  window.harness.finish = async (kind, code) => {
    const result =
      kind === "sign_up"
        ? await clerk.client!.signUp.attemptEmailAddressVerification({ code })
        : await clerk.client!.signIn.attemptFirstFactor({ strategy: "email_code", code });
    await clerk.setActive({ session: result.createdSessionId });
  };
  createRoot(document.getElementById("root")!).render(
    <ClerkProvider clerk={clerk} publishableKey={clerk.publishableKey}>
      <App />
    </ClerkProvider>,
  );
}

main().catch((error: unknown) => {
  window.harness.error = String(error);
});
