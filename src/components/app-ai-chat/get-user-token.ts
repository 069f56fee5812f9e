import { loadClerkOnce } from "@/components/app-shell/clerk";
import type { GetUserToken } from "./chat-protocol";

export const CHAT_TOKEN_TEMPLATE = "qw-main";

/** Returns a function that resolves a token of the template "qw-main", or rejects with "No token". */
export const makeGetUserToken =
  (getToken: (options: { template: string }) => Promise<string | null | undefined>): GetUserToken =>
  async () => {
    const token = await getToken({ template: CHAT_TOKEN_TEMPLATE });
    if (!token) throw new Error("No token");
    return token;
  };

/** The token source handed to a run: the authentication client's current session. */
export const getUserToken: GetUserToken = makeGetUserToken(async (options) => {
  const clerk = await loadClerkOnce();
  return clerk.session?.getToken(options);
});
