import { QuendelProfile } from "@quendelworth/jazz-schema";
import type { Account } from "jazz-tools";

/** How long the statement may take to reach the sync service before the backend is asked anyway. */
const SYNC_TIMEOUT_MS = 10_000;

/**
 * Has the signed-in sync account name its sign-in user in its own profile. Only
 * the account can write its profile, so the backend takes this as the proof
 * that the account belongs to the user before it links the two. Writes only
 * when the profile does not name the user yet.
 */
export async function proveAccountOwner(account: Account, clerkUserId: string) {
  const profileId = account.$jazz.raw.get("profile");
  if (typeof profileId !== "string") return;
  const profile = await QuendelProfile.load(profileId, { loadAs: account });
  if (!profile.$isLoaded || profile.clerkUserId === clerkUserId) return;
  profile.$jazz.set("clerkUserId", clerkUserId);
  await account.$jazz.waitForAllCoValuesSync({ timeout: SYNC_TIMEOUT_MS }).catch(() => {});
}
