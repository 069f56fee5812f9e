import { createContext, useCallback, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import type { Clerk, GetTokenOptions, OrganizationMembershipResource } from "./clerk.ts";

type Holder = { clerk: Clerk; version: number };
const ClerkContext = createContext<Holder | null>(null);

declare global {
  interface Window {
    Clerk?: Clerk;
  }
}

function subscribeTo(clerk: Clerk) {
  let version = 0;
  return {
    subscribe(onChange: () => void) {
      let first = true;
      return clerk.addListener(() => {
        // The listener is called once at once; that is not a change.
        if (first) {
          first = false;
          return;
        }
        version++;
        onChange();
      });
    },
    getVersion: () => version,
  };
}

/** Holds the loaded authentication client for the hooks below. */
export function ClerkProvider(props: { clerk: Clerk; publishableKey?: string; children?: ReactNode }) {
  const { clerk } = props;
  const [store] = useState(() => subscribeTo(clerk));
  const version = useSyncExternalStore(store.subscribe, store.getVersion, store.getVersion);
  useEffect(() => {
    if (typeof window !== "undefined") window.Clerk = clerk;
  }, [clerk]);
  return <ClerkContext.Provider value={{ clerk, version }}>{props.children}</ClerkContext.Provider>;
}

function useHolder(hook: string): Holder {
  const holder = useContext(ClerkContext);
  if (!holder) throw new Error(`${hook} can only be used inside <ClerkProvider>.`);
  return holder;
}

export function useClerk(): Clerk {
  return useHolder("useClerk").clerk;
}

export function useAuth() {
  const { clerk } = useHolder("useAuth");
  const getToken = useCallback(
    async (options?: GetTokenOptions) => (clerk.session ? clerk.session.getToken(options) : null),
    [clerk],
  );
  if (!clerk.loaded) {
    return { isLoaded: false as const, isSignedIn: undefined, userId: undefined, sessionId: undefined, orgId: undefined, orgRole: undefined, getToken, signOut: clerk.signOut };
  }
  return {
    isLoaded: true as const,
    isSignedIn: !!clerk.session,
    userId: clerk.user?.id ?? null,
    sessionId: clerk.session?.id ?? null,
    orgId: null,
    orgRole: null,
    getToken,
    signOut: clerk.signOut,
  };
}

export function useSession() {
  const { clerk } = useHolder("useSession");
  if (!clerk.loaded) return { isLoaded: false as const, isSignedIn: undefined, session: undefined };
  return { isLoaded: true as const, isSignedIn: !!clerk.session, session: clerk.session ?? null };
}

export function useUser() {
  const { clerk } = useHolder("useUser");
  if (!clerk.loaded) return { isLoaded: false as const, isSignedIn: undefined, user: undefined };
  return { isLoaded: true as const, isSignedIn: !!clerk.user, user: clerk.user ?? null };
}

type MembershipList = {
  data: OrganizationMembershipResource[] | undefined;
  count: number;
  isLoading: boolean;
  isFetching: boolean;
  error: unknown;
  revalidate: () => Promise<void>;
};

/** The signed-in user's organisation memberships, first page. */
export function useOrganizationList(params: { userMemberships?: true | { pageSize?: number } } = {}) {
  const { clerk } = useHolder("useOrganizationList");
  const pageSize = typeof params.userMemberships === "object" ? (params.userMemberships.pageSize ?? 10) : 10;
  const wanted = params.userMemberships !== undefined;
  const user = clerk.user;
  const [page, setPage] = useState<{ forUser: string; data: OrganizationMembershipResource[]; count: number } | null>(null);
  const [fetching, setFetching] = useState(false);
  const [error, setError] = useState<unknown>(null);

  const revalidate = useCallback(async () => {
    const current = clerk.user;
    if (!current) return;
    setFetching(true);
    try {
      const result = await current.getOrganizationMemberships({ pageSize, initialPage: 1 });
      setPage({ forUser: current.id, data: result.data, count: result.total_count });
      setError(null);
    } catch (e) {
      setError(e);
    } finally {
      setFetching(false);
    }
  }, [clerk, pageSize]);

  useEffect(() => {
    if (wanted && user) void revalidate();
  }, [wanted, user, revalidate]);

  const isLoaded = clerk.loaded && !!user;
  const mine = page && user && page.forUser === user.id ? page : null;
  const userMemberships: MembershipList = {
    data: mine?.data,
    count: mine?.count ?? 0,
    isLoading: wanted && !mine && !error,
    isFetching: fetching,
    error,
    revalidate,
  };
  return { isLoaded, userMemberships, setActive: clerk.setActive };
}
