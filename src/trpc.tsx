import type { AppRouter } from "@quendelworth/local-cloud";
import { QueryClient } from "@tanstack/react-query";
import {
  createTRPCClient,
  httpBatchStreamLink,
  httpSubscriptionLink,
  loggerLink,
  retryLink,
  splitLink,
  type TRPCClient,
} from "@trpc/client";
import { createTRPCContext } from "@trpc/tanstack-react-query";
import type { EventSourcePolyfill } from "event-source-polyfill";
import { TRPC_URL } from "@/env";
import { registerPersonCache } from "@/lib/person-caches";
import { logger } from "@/logging";

/** The page's query cache. */
export const queryClient = new QueryClient();
registerPersonCache(() => queryClient.clear());

export const { TRPCProvider, useTRPC, useTRPCClient } = createTRPCContext<AppRouter>();

export type GetToken = () => Promise<string | null | undefined>;

async function authorization(getToken: GetToken): Promise<Record<string, string>> {
  const token = await getToken();
  return token ? { authorization: `Bearer ${token}` } : {};
}

// The event-source implementation that sends headers loads with the first subscription: the link
// awaits the connection's options (which load it) before it makes the event source.
let LoadedEventSource: typeof EventSourcePolyfill | undefined;
const loadEventSource = async () => {
  LoadedEventSource ??= (await import("event-source-polyfill")).EventSourcePolyfill;
};
class LazyEventSource {
  constructor(url: string, init?: ConstructorParameters<typeof EventSourcePolyfill>[1]) {
    if (!LoadedEventSource) throw new Error("the event-source implementation has not loaded");
    return new LoadedEventSource(url, init);
  }
}

const RETRYABLE_CODES = new Set(["UNAUTHORIZED", "FORBIDDEN"]);
// Subscriptions retry with a bound and a growing pause.
const SUBSCRIPTION_ATTEMPTS = 10;

/** The backend client: every operation logged; subscriptions over SSE, the rest batched and streamed. */
export function makeTrpcClient(getToken: GetToken): TRPCClient<AppRouter> {
  return createTRPCClient<AppRouter>({
    links: [
      loggerLink({ enabled: () => true }),
      splitLink({
        condition: (op) => op.type === "subscription",
        true: [
          retryLink({
            retry: (opts) => {
              if (opts.attempts > SUBSCRIPTION_ATTEMPTS) return false;
              const code = opts.error.data?.code;
              if (!code) {
                logger().error("No Error code in trpc call", { error: "No Error code in trpc call", opts });
                return true;
              }
              return RETRYABLE_CODES.has(code);
            },
            retryDelayMs: (attempt) => Math.min(500 * 2 ** attempt, 30_000),
          }),
          httpSubscriptionLink({
            url: TRPC_URL,
            EventSource: LazyEventSource as unknown as typeof EventSourcePolyfill,
            eventSourceOptions: async () => {
              await loadEventSource();
              return { headers: await authorization(getToken) };
            },
          }),
        ],
        false: httpBatchStreamLink({ url: TRPC_URL, headers: () => authorization(getToken) }),
      }),
    ],
  });
}
