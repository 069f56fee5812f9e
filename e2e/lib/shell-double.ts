// A small stand-in for the shell's page interface (window.__DESKTOP__): commands
// are recorded in window.__SHELL_CALLS__ with their time. It answers the tray,
// events (window.__SHELL_EMIT__(event, payload) delivers one to the listeners),
// the URL opener, the HTTP plug-in (the page's fetch), the global shortcuts
// (window.__SHELL_SHORTCUT__(shortcut, state) delivers a press or release), the window
// command and the authentication bridge's commands, whose client token it keeps in
// the page's localStorage.
import type { BrowserContext } from "playwright-core";

export type ShellDoubleOptions = {
  /** Operating-system type handed to the page. */
  osType?: string;
  /** Whether the shell has a default window icon. */
  defaultIcon?: boolean;
  /** Milliseconds the tray creation takes; a negative value makes it fail. */
  trayDelayMs?: number;
  /** The publishable key the authentication bridge hands over. */
  clerkPublishableKey?: string;
  /** Milliseconds "plugin:clerk|initialize" takes to answer. */
  clerkDelayMs?: number;
};

export type ShellCall = { cmd: string; args: unknown; at: number };

/** A publishable key of an authentication service on `host` ("127.0.0.1:9" reaches nothing). */
export function publishableKeyFor(host: string): string {
  return `pk_test_${Buffer.from(`${host}$`).toString("base64")}`;
}

export const UNREACHABLE_PUBLISHABLE_KEY = publishableKeyFor("127.0.0.1:9");

export async function installShellDouble(context: BrowserContext, options: ShellDoubleOptions = {}): Promise<void> {
  await context.addInitScript((opts: Required<ShellDoubleOptions>) => {
    const calls: { cmd: string; args: unknown; at: number }[] = [];
    Object.defineProperty(window, "__SHELL_CALLS__", { value: calls });
    Object.defineProperty(window, "__DESKTOP_INIT__", {
      value: Object.freeze({ windowLabel: "main", os: { type: opts.osType }, plugins: {} }),
    });
    let nextId = 1;
    const channels = new Map<number, Channel>();
    class Channel {
      id = nextId++;
      constructor(public onmessage?: (m: unknown) => void) {
        channels.set(this.id, this);
      }
      close() {
        channels.delete(this.id);
      }
      toJSON() {
        return { __channel: this.id };
      }
    }
    const listeners = new Map<number, { event: string; channel: number }>();
    const shortcuts = new Map<string, number>();
    const TOKEN_KEY = "shell-double:clerk-authorization";
    const invoke = async (cmd: string, args?: Record<string, unknown>) => {
      calls.push({ cmd, args: args ?? null, at: performance.now() });
      switch (cmd) {
        case "plugin:app|default_window_icon":
          return opts.defaultIcon ? 1 : null;
        case "plugin:tray|new":
          if (opts.trayDelayMs < 0) throw "tray host not available";
          await new Promise((r) => setTimeout(r, opts.trayDelayMs));
          calls.push({ cmd: "tray created", args: null, at: performance.now() });
          return [2, "tray-1"];
        case "plugin:event|listen": {
          const id = nextId++;
          const handler = args?.handler as { __channel?: number; id?: number } | Channel;
          listeners.set(id, { event: String(args?.event), channel: (handler as Channel).id });
          return id;
        }
        case "plugin:event|unlisten":
          listeners.delete(Number(args?.eventId));
          return null;
        case "plugin:event|emit":
        case "plugin:opener|open_url":
        case "toggle_main_window":
          return null;
        case "plugin:global-shortcut|unregister_all":
          shortcuts.clear();
          return null;
        case "plugin:global-shortcut|register":
          for (const shortcut of args?.shortcuts as string[]) shortcuts.set(shortcut, (args?.handler as Channel).id);
          return null;
        case "plugin:clerk|initialize":
          await new Promise((r) => setTimeout(r, opts.clerkDelayMs));
          return { publishableKey: opts.clerkPublishableKey, client: null };
        case "plugin:clerk|get_client_authorization_header":
          return localStorage.getItem(TOKEN_KEY);
        case "plugin:clerk|set_client_authorization_header":
          localStorage.setItem(TOKEN_KEY, String(args?.header));
          return null;
        default:
          throw `command ${cmd} not allowed`;
      }
    };
    const listen = async (event: string, handler: (e: unknown) => void, options?: { target?: unknown }) => {
      const channel = new Channel(handler);
      const eventId = await invoke("plugin:event|listen", { event, target: options?.target ?? { kind: "Any" }, handler: channel });
      return async () => {
        channel.close();
        await invoke("plugin:event|unlisten", { event, eventId });
      };
    };
    Object.defineProperty(window, "__SHELL_EMIT__", {
      value: (event: string, payload: unknown) => {
        for (const [id, l] of listeners) if (l.event === event) channels.get(l.channel)?.onmessage?.({ event, id, payload });
      },
    });
    Object.defineProperty(window, "__SHELL_SHORTCUT__", {
      value: (shortcut: string, state: "Pressed" | "Released") => {
        const channel = shortcuts.get(shortcut);
        if (channel !== undefined) channels.get(channel)?.onmessage?.({ shortcut, id: channel, state });
      },
    });
    const root = {
      core: { invoke, Channel },
      event: {
        listen,
        emit: (event: string, payload?: unknown) => invoke("plugin:event|emit", { event, payload }),
      },
      http: { fetch: (input: string, init?: RequestInit) => window.fetch(input, init) },
      app: {
        defaultWindowIcon: async () => {
          const rid = await invoke("plugin:app|default_window_icon");
          return rid === null ? null : { rid };
        },
      },
      tray: {
        TrayIcon: {
          new: async (o: { icon?: { rid: number }; action?: (e: unknown) => void }) => {
            const handler = new Channel(o.action);
            await invoke("plugin:tray|new", { options: { icon: o.icon?.rid }, handler });
            return { rid: 2 };
          },
        },
      },
    };
    Object.defineProperty(window, "__DESKTOP__", { value: root });
  }, {
    osType: "linux",
    defaultIcon: true,
    trayDelayMs: 0,
    clerkPublishableKey: UNREACHABLE_PUBLISHABLE_KEY,
    clerkDelayMs: 0,
    ...options,
  });
}
