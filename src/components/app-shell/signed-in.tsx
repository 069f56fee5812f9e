import { useClerk, useSession } from "@quendelworth/auth-client";
import { QuendelAccount } from "@quendelworth/jazz-schema";
import { QueryClientProvider } from "@tanstack/react-query";
import { JazzReactProviderWithClerk } from "jazz-tools/react";
import { type ReactNode, useEffect, useState } from "react";
import { AppLoggedInMinShell } from "@/components/app-shell/logged-in-frame";
import { JAZZ_HOST } from "@/env";
import { registerPendingWrites } from "@/lib/pending-writes";
import { useStartMark } from "@/lib/start-marks";
import { useSyncAccount } from "@/lib/workspace/account";
import { makeTrpcClient, queryClient, TRPCProvider } from "@/trpc";

/** The signed-in session: sync, the query cache and the backend client around the page. */
export function AppSignedIn({ children }: { children?: ReactNode }) {
  const { session } = useSession();
  const clerk = useClerk();
  useStartMark("session-frame");
  if (!session) throw new Error("InvalidState: no session in app signed in");
  // One backend client per mount; it asks the client for the session current at each call.
  const [trpcClient] = useState(() => makeTrpcClient(async () => (clerk.session ? clerk.session.getToken() : null)));
  return (
    <JazzReactProviderWithClerk
      clerk={clerk}
      AccountSchema={QuendelAccount}
      sync={{ peer: JAZZ_HOST as `wss://${string}`, when: "signedUp" }}
      // writes are stamped with the sync server's time: a device clock behind or ahead loses nothing
      experimental_clockSyncFromServerPings
    >
      <SyncMarks />
      <QueryClientProvider client={queryClient}>
        <TRPCProvider trpcClient={trpcClient} queryClient={queryClient}>
          <AppLoggedInMinShell>{children}</AppLoggedInMinShell>
        </TRPCProvider>
      </QueryClientProvider>
    </JazzReactProviderWithClerk>
  );
}

function SyncMarks() {
  useStartMark("sync-context");
  const account = useSyncAccount();
  useStartMark("sync-account", account !== null);
  // Shutdown and Restart first let the replica keep and send what was just written
  useEffect(() => (account ? registerPendingWrites((timeout) => account.$jazz.waitForAllCoValuesSync({ timeout })) : undefined), [account]);
  return null;
}
