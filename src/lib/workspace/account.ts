import { QuendelAccount } from "@quendelworth/jazz-schema";
import type { co } from "jazz-tools";
import { useAccount } from "jazz-tools/react";

export type SyncAccount = co.loaded<typeof QuendelAccount>;

/** The signed-in sync account, or null while it loads; changes only when the account does. */
export function useSyncAccount(): SyncAccount | null {
  return useAccount(QuendelAccount, {
    select: (account) => (account.$isLoaded ? account : null),
    equalityFn: (a, b) => a?.$jazz.id === b?.$jazz.id,
  });
}
