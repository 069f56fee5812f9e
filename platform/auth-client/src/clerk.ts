import { ClerkAPIResponseError } from "./errors.ts";
import type {
  ClientJSON,
  OrganizationJSON,
  OrganizationMembershipJSON,
  SessionJSON,
  SignInJSON,
  SignUpJSON,
  UserJSON,
} from "./json.ts";

/** How the client reaches the service and keeps its client token. */
export type ClerkTransport = {
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  getClientToken: () => Promise<string | null>;
  setClientToken: (token: string) => Promise<void>;
};

export type ClerkLogger = {
  debug(context: Record<string, unknown>, message: string): void;
  info(context: Record<string, unknown>, message: string): void;
  warn(context: Record<string, unknown>, message: string): void;
  error(context: Record<string, unknown>, message: string): void;
};

export type ClerkOptions = {
  publishableKey: string;
  transport: ClerkTransport;
  logger?: ClerkLogger;
  /** Client state to show before the service has answered (e.g. kept by the shell). */
  startState?: ClientJSON | null;
  /** How signOut's redirectUrl is followed; the page's location by default. */
  navigate?: (url: string) => void;
  /** First wait before a sign-out the service did not hear is sent again; it doubles up to a minute. */
  signOutRetryMs?: number;
  /**
   * Keeps the signed-in user's fields (public metadata: invitations, workspaces) current while signed
   * in: the service answers a held watch as soon as they change.
   */
  watchUser?: boolean;
};

export type EmailAddress = { id: string; emailAddress: string };

export type OrganizationResource = {
  id: string;
  name: string;
  slug: string | null;
  publicMetadata: Record<string, unknown>;
  createdAt: Date;
  updatedAt: Date;
};

export type OrganizationMembershipResource = {
  id: string;
  role: string;
  organization: OrganizationResource;
  publicUserData: OrganizationMembershipJSON["publicUserData"];
  createdAt: Date;
};

export type PaginatedResponse<T> = { data: T[]; total_count: number };

export type UserResource = {
  id: string;
  username: string | null;
  firstName: string | null;
  lastName: string | null;
  fullName: string | null;
  primaryEmailAddressId: string | null;
  primaryEmailAddress: EmailAddress | null;
  emailAddresses: EmailAddress[];
  publicMetadata: Record<string, unknown>;
  unsafeMetadata: Record<string, unknown>;
  createdAt: Date;
  updatedAt: Date;
  update(params: { unsafeMetadata: Record<string, unknown> }): Promise<UserResource>;
  reload(): Promise<UserResource>;
  getOrganizationMemberships(params?: {
    pageSize?: number;
    initialPage?: number;
  }): Promise<PaginatedResponse<OrganizationMembershipResource>>;
};

export type GetTokenOptions = { template?: string; skipCache?: boolean };

export type SessionResource = {
  id: string;
  status: SessionJSON["status"];
  user: UserResource;
  lastActiveAt: Date;
  expireAt: Date;
  lastActiveOrganizationId: string | null;
  getToken(options?: GetTokenOptions): Promise<string | null>;
};

export type SignUpResource = {
  readonly id: string | undefined;
  readonly status: SignUpJSON["status"] | null;
  readonly emailAddress: string | null;
  readonly createdSessionId: string | null;
  readonly createdUserId: string | null;
  readonly unverifiedFields: string[];
  readonly verifications: SignUpJSON["verifications"];
  create(params: { emailAddress: string; legalAccepted?: boolean }): Promise<SignUpResource>;
  prepareVerification(params: { strategy: "email_code" }): Promise<SignUpResource>;
  prepareEmailAddressVerification(params?: { strategy?: "email_code" }): Promise<SignUpResource>;
  attemptEmailAddressVerification(params: { code: string }): Promise<SignUpResource>;
};

export type SignInResource = {
  readonly id: string | undefined;
  readonly status: SignInJSON["status"] | null;
  readonly identifier: string | null;
  readonly createdSessionId: string | null;
  readonly supportedFirstFactors: SignInJSON["supportedFirstFactors"];
  readonly firstFactorVerification: SignInJSON["firstFactorVerification"];
  create(params: { identifier: string; strategy?: "email_code" }): Promise<SignInResource>;
  prepareFirstFactor(params: { strategy: "email_code" }): Promise<SignInResource>;
  attemptFirstFactor(params: { strategy: "email_code"; code: string }): Promise<SignInResource>;
};

export type ClientResource = {
  id: string;
  sessions: SessionResource[];
  activeSessions: SessionResource[];
  lastActiveSessionId: string | null;
  signUp: SignUpResource;
  signIn: SignInResource;
};

/** What listeners receive, at once and on every change. */
export type ClerkState = {
  client: ClientResource | undefined;
  session: SessionResource | null | undefined;
  user: UserResource | null | undefined;
  organization: OrganizationResource | null | undefined;
};

/** The same state as plain JSON, as announced to other windows. */
export type ClerkStateJSON = {
  client: ClientJSON | null;
  session: SessionJSON | null;
  user: UserJSON | null;
  organization: OrganizationJSON | null;
};

type Reply<T> = { response: T; client?: ClientJSON };

/** Reads the service's address out of a publishable key: a prefix, then base64 of "host$". */
export function frontendApiFromPublishableKey(key: string): string {
  const match = /^pk_(test|live)_(.+)$/.exec(key ?? "");
  let host = "";
  if (match) {
    try {
      host = atob(match[2]!);
    } catch {
      host = "";
    }
  }
  if (!host.endsWith("$") || host.length < 2 || /[\s/]/.test(host.slice(0, -1))) {
    throw new Error(
      "The authentication publishable key is not valid. Run the local cloud's init again and rebuild the app.",
    );
  }
  return `https://${host.slice(0, -1)}`;
}

const TOKEN_LEEWAY_MS = 10_000;

/**
 * A client token whose sessions still have to be ended at the service carries this mark where it is
 * kept, so that the next start and every other window know it; the mark is never sent.
 */
const SIGNED_OUT_MARK = "signed-out ";
const SIGN_OUT_RETRY_MS = 5_000;
const SIGN_OUT_RETRY_MAX_MS = 60_000;
/** Watches of the user follow each other at least this far apart, and after failures further. */
const USER_WATCH_GAP_MS = 1_000;
const USER_WATCH_RETRY_MAX_MS = 60_000;

/** Whether a failed sign-out leaves the session standing at the service (it was not reached, or failed). */
const sessionMayStand = (error: unknown) => !(error instanceof ClerkAPIResponseError && error.status < 500);

function tokenExpiry(jwt: string): number {
  try {
    const payload = JSON.parse(atob(jwt.split(".")[1]!.replace(/-/g, "+").replace(/_/g, "/"))) as { exp?: number };
    return (payload.exp ?? 0) * 1000;
  } catch {
    return 0;
  }
}

const noopLogger: ClerkLogger = { debug() {}, info() {}, warn() {}, error() {} };

export class Clerk {
  readonly publishableKey: string;
  readonly frontendApi: string;
  loaded = false;
  client: ClientResource | undefined;
  session: SessionResource | null | undefined;
  user: UserResource | null | undefined;
  organization: OrganizationResource | null | undefined;

  private json: ClientJSON | null = null;
  private jsonText = "";
  private readonly listeners = new Set<(state: ClerkState) => void>();
  private readonly transport: ClerkTransport;
  private readonly log: ClerkLogger;
  private readonly navigate: (url: string) => void;
  private readonly tokens = new Map<string, { jwt: string; expiresAt: number } | Promise<string | null>>();
  private readonly signUpResource: SignUpResource;
  private readonly signInResource: SignInResource;
  private readonly signOutRetryMs: number;
  private signOutRetry: ReturnType<typeof setTimeout> | null = null;
  private readonly watchesUser: boolean;
  /** Counts sign-outs made here: a reply to a request sent before one does not bring its session back. */
  private localSignOuts = 0;
  private watchingUser = false;

  constructor(options: ClerkOptions) {
    this.publishableKey = options.publishableKey;
    this.frontendApi = frontendApiFromPublishableKey(options.publishableKey);
    this.transport = options.transport;
    this.log = options.logger ?? noopLogger;
    this.navigate =
      options.navigate ??
      ((url) => {
        if (typeof window !== "undefined") window.location.assign(url);
      });
    this.signUpResource = this.makeSignUp();
    this.signInResource = this.makeSignIn();
    this.signOutRetryMs = options.signOutRetryMs ?? SIGN_OUT_RETRY_MS;
    this.watchesUser = options.watchUser ?? false;
    if (options.startState) this.applyClient(options.startState, false);
  }

  // ---- public calls -------------------------------------------------------

  /** Fetches the client state; keeps the start state when the service cannot be reached. */
  load = async (): Promise<void> => {
    try {
      await this.request("GET", "/v1/client");
    } catch (error) {
      this.log.warn({ error: String(error) }, "Could not reach the authentication service; using the last known state");
      const owed = (await this.transport.getClientToken())?.startsWith(SIGNED_OUT_MARK);
      if (owed) {
        this.applyClient(this.signedOutClient(), false);
        this.scheduleSignOutRetry(this.signOutRetryMs);
      } else if (!this.json) this.applyClient(null, false);
    }
    this.loaded = true;
    this.notify();
  };

  addListener = (callback: (state: ClerkState) => void): (() => void) => {
    this.listeners.add(callback);
    callback(this.state());
    return () => {
      this.listeners.delete(callback);
    };
  };

  setActive = async (params: { session: string | SessionResource | null; organization?: string | null }) => {
    const id = typeof params.session === "string" ? params.session : params.session?.id;
    if (!id) throw new Error("setActive needs the id of a session; sign in first.");
    await this.request("POST", `/v1/client/sessions/${encodeURIComponent(id)}/touch`);
  };

  /**
   * Ends the session at the service and here. When the service cannot be reached (or fails), the
   * session ends here all the same, the service is told when it answers again, the redirect is not
   * followed (the signed-out state is announced instead) and the promise rejects with the cause.
   */
  signOut = async (options?: { redirectUrl?: string }): Promise<void> => {
    this.localSignOuts++;
    try {
      await this.request("DELETE", "/v1/client/sessions");
    } catch (error) {
      await this.signOutHere(sessionMayStand(error));
      throw error;
    }
    this.tokens.clear();
    if (options?.redirectUrl) this.navigate(options.redirectUrl);
  };

  /** Adopts client state announced by another window. */
  applyAnnouncedClient = (client: ClientJSON | null) => {
    this.applyClient(client, true);
  };

  /** The current state in plain JSON. */
  stateJSON(): ClerkStateJSON {
    const session = this.json?.sessions.find((s) => s.id === this.json?.lastActiveSessionId) ?? null;
    return { client: this.json, session, user: session?.user ?? null, organization: null };
  }

  // ---- a sign-out the service has not heard ---------------------------------

  private async signOutHere(owed: boolean) {
    const token = await this.transport.getClientToken();
    if (owed && token && !token.startsWith(SIGNED_OUT_MARK)) await this.transport.setClientToken(SIGNED_OUT_MARK + token);
    this.applyClient(this.signedOutClient(), true);
    if (!owed) return;
    this.log.warn({}, "Signed out on this device; the authentication service could not be reached and is told when it answers");
    this.scheduleSignOutRetry(this.signOutRetryMs);
  }

  /** The client as it stands here once its sessions have ended. */
  private signedOutClient(): ClientJSON | null {
    return this.json && { ...this.json, sessions: [], lastActiveSessionId: null };
  }

  private scheduleSignOutRetry(delayMs: number) {
    if (this.signOutRetry) clearTimeout(this.signOutRetry);
    this.signOutRetry = setTimeout(() => {
      this.signOutRetry = null;
      this.settleOwedSignOut().catch(() => this.scheduleSignOutRetry(Math.min(delayMs * 2, SIGN_OUT_RETRY_MAX_MS)));
    }, delayMs);
  }

  /** Ends at the service the sessions a marked token still holds there; the client token unmarked. */
  private async settleOwedSignOut(): Promise<string | null> {
    const kept = await this.transport.getClientToken();
    if (!kept?.startsWith(SIGNED_OUT_MARK)) return kept;
    const token = kept.slice(SIGNED_OUT_MARK.length);
    try {
      await this.send("DELETE", "/v1/client/sessions", undefined, token, false);
    } catch (error) {
      if (sessionMayStand(error)) throw error;
    }
    if ((await this.transport.getClientToken()) === kept) await this.transport.setClientToken(token);
    if (this.signOutRetry) clearTimeout(this.signOutRetry);
    this.signOutRetry = null;
    this.log.info({}, "The sign-out reached the authentication service");
    return this.transport.getClientToken();
  }

  // ---- the signed-in user, kept current ----------------------------------------

  /** While someone is signed in, one watch after the other; each answer brings the client as it is. */
  private watchUser() {
    if (!this.watchesUser || this.watchingUser || !this.loaded || !this.user) return;
    this.watchingUser = true;
    void (async () => {
      let failures = 0;
      while (this.user) {
        const started = Date.now();
        try {
          await this.request("GET", `/v1/me/changes?after=${this.user.updatedAt.getTime()}`);
          failures = 0;
        } catch (error) {
          failures++;
          this.log.debug({ error: String(error) }, "Could not watch the signed-in user; trying again");
        }
        const gap = failures ? Math.min(USER_WATCH_GAP_MS * 5 * 2 ** (failures - 1), USER_WATCH_RETRY_MAX_MS) : USER_WATCH_GAP_MS;
        const left = started + gap - Date.now();
        if (left > 0) await new Promise((resolve) => setTimeout(resolve, left));
      }
    })().finally(() => {
      this.watchingUser = false;
    });
  }

  // ---- transport ----------------------------------------------------------

  /** A request made before the client has a token; others wait for the token it brings. */
  private firstContact: Promise<unknown> | null = null;

  private async request<T>(method: string, path: string, body?: unknown): Promise<T> {
    // nothing else reaches the service before it has ended the sessions signed out here
    let token = await this.settleOwedSignOut();
    if (!token && this.firstContact) {
      await this.firstContact.catch(() => {});
      token = await this.transport.getClientToken();
    }
    if (!token) {
      const pending = this.send<T>(method, path, body, null);
      this.firstContact = pending;
      try {
        return await pending;
      } finally {
        if (this.firstContact === pending) this.firstContact = null;
      }
    }
    return this.send<T>(method, path, body, token);
  }

  private async send<T>(method: string, path: string, body: unknown, token: string | null, refetchOnEnded = true): Promise<T> {
    const headers: Record<string, string> = { accept: "application/json" };
    if (body !== undefined) headers["content-type"] = "application/json";
    if (token) headers.authorization = token;
    const signOutsBefore = this.localSignOuts;
    const res = await this.transport.fetch(`${this.frontendApi}${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const issued = res.headers.get("authorization");
    if (issued && issued !== token) await this.transport.setClientToken(issued);
    let data: unknown = null;
    try {
      data = await res.json();
    } catch {
      data = null;
    }
    if (!res.ok) {
      const errors = (data as { errors?: unknown } | null)?.errors;
      const error = new ClerkAPIResponseError(res.status, Array.isArray(errors) ? errors : []);
      // A session that ended elsewhere: pick up the signed-out state.
      if (res.status === 401 && refetchOnEnded && path !== "/v1/client") await this.request("GET", "/v1/client").catch(() => {});
      throw error;
    }
    const reply = data as Reply<T>;
    const stale = this.localSignOuts !== signOutsBefore;
    if (reply && "client" in reply && reply.client !== undefined && !stale) this.applyClient(reply.client, true);
    return (reply && "response" in reply ? reply.response : data) as T;
  }

  private async fetchToken(sessionId: string, template: string | undefined): Promise<string | null> {
    const path = `/v1/client/sessions/${encodeURIComponent(sessionId)}/tokens${template ? `/${encodeURIComponent(template)}` : ""}`;
    const { jwt } = await this.request<{ jwt: string }>("POST", path);
    return jwt ?? null;
  }

  // ---- state --------------------------------------------------------------

  private state(): ClerkState {
    return { client: this.client, session: this.session, user: this.user, organization: this.organization };
  }

  private applyClient(client: ClientJSON | null, announce: boolean) {
    const text = JSON.stringify(client);
    if (text === this.jsonText && this.client) return;
    this.json = client;
    this.jsonText = text;
    const sessions = (client?.sessions ?? []).map((s) => this.makeSession(s));
    const active = sessions.find((s) => s.id === client?.lastActiveSessionId) ?? null;
    if (!active) this.tokens.clear();
    this.client = {
      id: client?.id ?? "",
      sessions,
      activeSessions: sessions,
      lastActiveSessionId: active?.id ?? null,
      signUp: this.signUpResource,
      signIn: this.signInResource,
    };
    this.session = active;
    this.user = active?.user ?? null;
    this.organization = null;
    if (announce) this.notify();
  }

  private notify() {
    this.watchUser();
    const state = this.state();
    this.log.debug({ signedIn: !!state.user, loaded: this.loaded }, "Authentication state changed");
    for (const listener of [...this.listeners]) {
      try {
        listener(state);
      } catch (error) {
        this.log.error({ error: String(error) }, "An authentication listener failed");
      }
    }
  }

  // ---- resources ----------------------------------------------------------

  private makeUser(json: UserJSON): UserResource {
    const emails = json.emailAddresses.map((e) => ({ id: e.id, emailAddress: e.emailAddress }));
    const fullName = [json.firstName, json.lastName].filter(Boolean).join(" ") || null;
    // Methods are closures: callers may pass them around unbound.
    return {
      id: json.id,
      username: json.username,
      firstName: json.firstName,
      lastName: json.lastName,
      fullName,
      primaryEmailAddressId: json.primaryEmailAddressId,
      primaryEmailAddress: emails.find((e) => e.id === json.primaryEmailAddressId) ?? null,
      emailAddresses: emails,
      publicMetadata: json.publicMetadata ?? {},
      unsafeMetadata: json.unsafeMetadata ?? {},
      createdAt: new Date(json.createdAt),
      updatedAt: new Date(json.updatedAt),
      update: async (params) => {
        await this.request("PATCH", "/v1/me", { unsafeMetadata: params.unsafeMetadata });
        return this.user!;
      },
      reload: async () => {
        await this.request("GET", "/v1/me");
        return this.user!;
      },
      getOrganizationMemberships: async (params = {}) => {
        const pageSize = params.pageSize ?? 10;
        const offset = ((params.initialPage ?? 1) - 1) * pageSize;
        const page = await this.request<{ data: OrganizationMembershipJSON[]; totalCount: number }>(
          "GET",
          `/v1/me/organization_memberships?limit=${pageSize}&offset=${offset}`,
        );
        return { data: page.data.map(membershipResource), total_count: page.totalCount };
      },
    };
  }

  private makeSession(json: SessionJSON): SessionResource {
    return {
      id: json.id,
      status: json.status,
      user: this.makeUser(json.user),
      lastActiveAt: new Date(json.lastActiveAt),
      expireAt: new Date(json.expireAt),
      lastActiveOrganizationId: json.lastActiveOrganizationId,
      getToken: async (options = {}) => {
        if (this.json?.lastActiveSessionId !== json.id || !this.json.sessions.some((s) => s.id === json.id)) {
          return null;
        }
        const key = `${json.id}|${options.template ?? ""}`;
        const cached = this.tokens.get(key);
        if (cached && !options.skipCache) {
          if (cached instanceof Promise) return cached;
          if (cached.expiresAt - TOKEN_LEEWAY_MS > Date.now()) return cached.jwt;
        }
        const pending = this.fetchToken(json.id, options.template).then(
          (jwt) => {
            if (jwt) this.tokens.set(key, { jwt, expiresAt: tokenExpiry(jwt) });
            else this.tokens.delete(key);
            return jwt;
          },
          (error: unknown) => {
            this.tokens.delete(key);
            throw error;
          },
        );
        this.tokens.set(key, pending);
        return pending;
      },
    };
  }

  private makeSignUp(): SignUpResource {
    const current = () => this.json?.signUp ?? null;
    const needId = () => {
      const id = current()?.id;
      if (!id) throw new Error("No sign-up in progress; enter your email address first.");
      return encodeURIComponent(id);
    };
    const resource: SignUpResource = {
      get id() { return current()?.id; },
      get status() { return current()?.status ?? null; },
      get emailAddress() { return current()?.emailAddress ?? null; },
      get createdSessionId() { return current()?.createdSessionId ?? null; },
      get createdUserId() { return current()?.createdUserId ?? null; },
      get unverifiedFields() { return current()?.unverifiedFields ?? []; },
      get verifications() { return current()?.verifications ?? { emailAddress: null }; },
      create: async ({ emailAddress, legalAccepted }) => {
        await this.request("POST", "/v1/client/sign_ups", { emailAddress, legalAccepted: legalAccepted === true });
        return resource;
      },
      prepareVerification: async ({ strategy }) => {
        await this.request("POST", `/v1/client/sign_ups/${needId()}/prepare_verification`, { strategy });
        return resource;
      },
      prepareEmailAddressVerification: (params) =>
        resource.prepareVerification({ strategy: params?.strategy ?? "email_code" }),
      attemptEmailAddressVerification: async ({ code }) => {
        await this.request("POST", `/v1/client/sign_ups/${needId()}/attempt_verification`, {
          strategy: "email_code",
          code,
        });
        return resource;
      },
    };
    return resource;
  }

  private makeSignIn(): SignInResource {
    const current = () => this.json?.signIn ?? null;
    const needId = () => {
      const id = current()?.id;
      if (!id) throw new Error("No sign-in in progress; enter your email address first.");
      return encodeURIComponent(id);
    };
    const resource: SignInResource = {
      get id() { return current()?.id; },
      get status() { return current()?.status ?? null; },
      get identifier() { return current()?.identifier ?? null; },
      get createdSessionId() { return current()?.createdSessionId ?? null; },
      get supportedFirstFactors() { return current()?.supportedFirstFactors ?? []; },
      get firstFactorVerification() { return current()?.firstFactorVerification ?? null; },
      create: async ({ identifier, strategy }) => {
        await this.request("POST", "/v1/client/sign_ins", { identifier, strategy });
        return resource;
      },
      prepareFirstFactor: async ({ strategy }) => {
        await this.request("POST", `/v1/client/sign_ins/${needId()}/prepare_first_factor`, { strategy });
        return resource;
      },
      attemptFirstFactor: async ({ strategy, code }) => {
        await this.request("POST", `/v1/client/sign_ins/${needId()}/attempt_first_factor`, { strategy, code });
        return resource;
      },
    };
    return resource;
  }
}

function organizationResource(json: OrganizationJSON): OrganizationResource {
  return {
    id: json.id,
    name: json.name,
    slug: json.slug,
    publicMetadata: json.publicMetadata ?? {},
    createdAt: new Date(json.createdAt),
    updatedAt: new Date(json.updatedAt),
  };
}

function membershipResource(json: OrganizationMembershipJSON): OrganizationMembershipResource {
  return {
    id: json.id,
    role: json.role,
    organization: organizationResource(json.organization),
    publicUserData: json.publicUserData,
    createdAt: new Date(json.createdAt),
  };
}
