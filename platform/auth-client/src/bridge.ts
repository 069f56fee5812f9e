import { Clerk, type ClerkLogger, type ClerkStateJSON, type ClerkTransport } from "./clerk.ts";
import type { ClientJSON } from "./json.ts";
import {
  type DesktopCore,
  type DesktopEventApi,
  type DesktopHttp,
  type DesktopWindow,
  MAIN_WINDOW_LABEL,
} from "../../desktop/scripts/page-interface.ts";

/** The application event by which a window announces its authentication state. */
export const AUTH_STATE_EVENT = "clerk://auth-state";

export type AuthStateAnnouncement = { source: string; payload: ClerkStateJSON };

/** The parts of the shell's page interface that the bridge uses. */
export type DesktopPageInterface = {
  core: Pick<DesktopCore, "invoke">;
  event: Pick<DesktopEventApi, "emit" | "listen">;
  http: DesktopHttp;
};

export type InitClerkOptions = {
  /** Needed only outside the shell, where no plug-in hands the key over. */
  publishableKey?: string;
  /** Outside the shell: where the client token is kept (the page's localStorage by default). */
  storage?: Pick<Storage, "getItem" | "setItem">;
  navigate?: (url: string) => void;
};

const TOKEN_KEY = "clerk-store:authorization";

type InitializeResult = { publishableKey: string; client?: ClientJSON | null };

function shellTransport(desktop: DesktopPageInterface): ClerkTransport {
  return {
    fetch: (url, init) => desktop.http.fetch(url, init),
    getClientToken: async () => {
      const header = await desktop.core.invoke("plugin:clerk|get_client_authorization_header");
      return typeof header === "string" && header ? header : null;
    },
    setClientToken: async (header) => {
      await desktop.core.invoke("plugin:clerk|set_client_authorization_header", { header });
    },
  };
}

function pageTransport(storage: Pick<Storage, "getItem" | "setItem">): ClerkTransport {
  return {
    fetch: (url, init) => globalThis.fetch(url, init),
    getClientToken: async () => storage.getItem(TOKEN_KEY),
    setClientToken: async (token) => storage.setItem(TOKEN_KEY, token),
  };
}

/** Makes and loads a client for this page, in the shell or in a plain browser page. */
export async function createBridgedClerk(options: InitClerkOptions = {}, logger?: ClerkLogger): Promise<Clerk> {
  const shell = typeof window !== "undefined" ? (window as DesktopWindow).__DESKTOP__ : undefined;
  if (!shell) {
    if (!options.publishableKey) {
      throw new Error("The authentication client needs a publishable key when it runs outside the desktop shell.");
    }
    const storage = options.storage ?? window.localStorage;
    const clerk = new Clerk({
      publishableKey: options.publishableKey,
      transport: pageTransport(storage),
      logger,
      navigate: options.navigate,
      watchUser: true,
    });
    await clerk.load();
    logger?.debug({ shell: false }, "Authentication client loaded");
    return clerk;
  }

  const { core, event, http } = shell;
  if (!http?.fetch || !event) {
    throw new Error("The desktop shell's http or event interface is missing; the authentication client cannot start.");
  }
  const desktop: DesktopPageInterface = { core, event, http };
  const init = (await desktop.core.invoke("plugin:clerk|initialize")) as InitializeResult;
  if (!init || typeof init.publishableKey !== "string") {
    throw new Error("The shell's authentication bridge gave no publishable key.");
  }
  const label = (window as DesktopWindow).__DESKTOP_INIT__?.windowLabel ?? MAIN_WINDOW_LABEL;
  const clerk = new Clerk({
    publishableKey: init.publishableKey,
    transport: shellTransport(desktop),
    logger,
    startState: init.client ?? null,
    navigate: options.navigate,
    watchUser: true,
  });

  // Announce every change to the other windows; adopt what they announce.
  let lastAnnounced = "";
  let fromOtherWindow = false;
  clerk.addListener(() => {
    if (fromOtherWindow) return;
    const payload = clerk.stateJSON();
    const text = JSON.stringify(payload);
    if (text === lastAnnounced) return;
    lastAnnounced = text;
    const announcement: AuthStateAnnouncement = { source: label, payload };
    desktop.event.emit(AUTH_STATE_EVENT, announcement).catch((error: unknown) => {
      logger?.warn({ error: String(error) }, "Failed to announce the authentication state");
    });
  });
  await desktop.event
    .listen<AuthStateAnnouncement>(AUTH_STATE_EVENT, (event) => {
      if (!event.payload || event.payload.source === label) return;
      fromOtherWindow = true;
      try {
        lastAnnounced = JSON.stringify(event.payload.payload);
        clerk.applyAnnouncedClient(event.payload.payload.client);
      } finally {
        fromOtherWindow = false;
      }
    })
    .catch((error: unknown) => {
      logger?.warn({ error: String(error) }, "Failed to listen for other windows' authentication state");
    });

  await clerk.load();
  logger?.debug({ shell: true }, "Authentication client loaded");
  return clerk;
}

let loading: Promise<Clerk> | undefined;

/** The bridge's start call: resolves to the one loaded authentication client of the page. */
export function initClerk(options: InitClerkOptions = {}, logger?: ClerkLogger): Promise<Clerk> {
  loading ??= createBridgedClerk(options, logger).catch((error: unknown) => {
    loading = undefined;
    logger?.error({ error: String(error) }, "Failed to load the authentication client");
    throw error;
  });
  return loading;
}
