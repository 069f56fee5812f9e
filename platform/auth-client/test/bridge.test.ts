// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { AUTH_STATE_EVENT, createBridgedClerk, type AuthStateAnnouncement, type DesktopPageInterface } from "../src/bridge.ts";
import type { Clerk } from "../src/clerk.ts";
import { lastCode, trustingFetch, useLocalCloud } from "./helpers.ts";

const cloud = useLocalCloud();

type Handler = (event: { event: string; id: number; payload: unknown }) => void;

/** One shell process: its "clerk-store", its event bus and the plug-in's commands. */
function fakeShell(store: Map<string, string>) {
  const handlers = new Map<string, Set<Handler>>();
  const http = vi.fn(trustingFetch(cloud().cert));
  const emit = async (event: string, payload?: unknown) => {
    for (const h of handlers.get(event) ?? []) h({ event, id: 1, payload });
  };
  const listen = async (event: string, handler: Handler) => {
    if (!handlers.has(event)) handlers.set(event, new Set());
    handlers.get(event)!.add(handler);
    return async () => {
      handlers.get(event)!.delete(handler);
    };
  };
  // The plug-in keeps the last announced client as the next start state.
  void listen(AUTH_STATE_EVENT, (e) => {
    store.set("client", JSON.stringify((e.payload as AuthStateAnnouncement).payload.client));
  });
  const desktop: DesktopPageInterface = {
    core: {
      invoke: (async (cmd: string, args?: Record<string, unknown>) => {
        switch (cmd) {
          case "plugin:clerk|initialize":
            return { publishableKey: cloud().endpoints.publishableKey, client: store.has("client") ? JSON.parse(store.get("client")!) : null };
          case "plugin:clerk|get_client_authorization_header":
            return store.get("authorization") ?? null;
          case "plugin:clerk|set_client_authorization_header":
            store.set("authorization", String(args?.header));
            return null;
          default:
            throw `Command ${cmd} not allowed`;
        }
      }) as DesktopPageInterface["core"]["invoke"],
    },
    event: { emit, listen: listen as unknown as DesktopPageInterface["event"]["listen"] },
    http: { fetch: http },
  };
  return { desktop, http, listen };
}

function openWindow(desktop: DesktopPageInterface, label: string) {
  Object.assign(window, { __DESKTOP__: desktop, __DESKTOP_INIT__: { windowLabel: label } });
}

async function signUp(clerk: Clerk, email: string) {
  await clerk.client!.signUp.create({ legalAccepted: true, emailAddress: email });
  await clerk.client!.signUp.prepareVerification({ strategy: "email_code" });
  const result = await clerk.client!.signUp.attemptEmailAddressVerification({ code: lastCode(cloud(), email) });
  await clerk.setActive({ session: result.createdSessionId });
}

afterEach(() => {
  delete (window as { __DESKTOP__?: unknown }).__DESKTOP__;
  delete (window as { __DESKTOP_INIT__?: unknown }).__DESKTOP_INIT__;
  vi.restoreAllMocks();
});

describe("bridge, page half", () => {
  it("sends requests through the shell, announces changes and is signed in again after a restart", async () => {
    const pageFetch = vi.spyOn(globalThis, "fetch").mockRejectedValue(new Error("the page's own fetch must not be used"));
    const store = new Map<string, string>();
    const shell = fakeShell(store);
    const announcements: AuthStateAnnouncement[] = [];
    await shell.listen(AUTH_STATE_EVENT, (e) => announcements.push(e.payload as AuthStateAnnouncement));

    openWindow(shell.desktop, "main");
    const clerk = await createBridgedClerk({}, undefined);
    await signUp(clerk, "shell@example.com");
    const userId = clerk.user!.id;

    expect(shell.http).toHaveBeenCalled();
    expect(pageFetch).not.toHaveBeenCalled();
    expect(store.get("authorization")).toMatch(/^cli_/);
    const last = announcements.at(-1)!;
    expect(last.source).toBe("main");
    expect(Object.keys(last.payload).sort()).toEqual(["client", "organization", "session", "user"]);
    expect(last.payload).toMatchObject({ session: { id: clerk.session!.id }, user: { id: userId }, organization: null });

    // A new shell process over the same store.
    const restarted = fakeShell(store);
    openWindow(restarted.desktop, "main");
    const again = await createBridgedClerk({});
    expect(again.user?.id).toBe(userId);
    expect(await again.session!.getToken()).toMatch(/^ey/);
  });

  it("lets a second window follow a sign-out announced by the first", async () => {
    const store = new Map<string, string>();
    const shell = fakeShell(store);
    openWindow(shell.desktop, "main");
    const main = await createBridgedClerk({});
    await signUp(main, "two-windows@example.com");

    openWindow(shell.desktop, "second");
    const second = await createBridgedClerk({});
    expect(second.user?.id).toBe(main.user!.id);
    const seen: (string | null)[] = [];
    second.addListener((s) => seen.push(s.user?.id ?? null));

    await main.signOut();
    expect(seen.at(-1)).toBeNull();
  });

  it("uses the page's fetch and local storage outside the shell", async () => {
    const fetchSpy = vi.spyOn(globalThis, "fetch").mockImplementation((input, init) =>
      trustingFetch(cloud().cert)(String(input), init ?? {}),
    );
    const clerk = await createBridgedClerk({ publishableKey: cloud().endpoints.publishableKey });
    expect(clerk.loaded).toBe(true);
    expect(fetchSpy).toHaveBeenCalled();
    expect(localStorage.getItem("clerk-store:authorization")).toMatch(/^cli_/);
    await expect(createBridgedClerk({})).rejects.toThrow(/publishable key/);
  });
});
