// A small stand-in for the shell's page interface (window.__DESKTOP__), enough
// for start-up: commands are recorded in window.__SHELL_CALLS__ with their time.
import type { BrowserContext } from "playwright-core";

export type ShellDoubleOptions = {
  /** Operating-system type handed to the page. */
  osType?: string;
  /** Whether the shell has a default window icon. */
  defaultIcon?: boolean;
  /** Milliseconds the tray creation takes; a negative value makes it fail. */
  trayDelayMs?: number;
};

export type ShellCall = { cmd: string; args: unknown; at: number };

export async function installShellDouble(context: BrowserContext, options: ShellDoubleOptions = {}): Promise<void> {
  await context.addInitScript((opts: Required<ShellDoubleOptions>) => {
    const calls: { cmd: string; args: unknown; at: number }[] = [];
    Object.defineProperty(window, "__SHELL_CALLS__", { value: calls });
    Object.defineProperty(window, "__DESKTOP_INIT__", {
      value: Object.freeze({ windowLabel: "main", os: { type: opts.osType }, plugins: {} }),
    });
    let nextId = 1;
    class Channel {
      id = nextId++;
      constructor(public onmessage?: (m: unknown) => void) {}
      close() {}
      toJSON() {
        return { __channel: this.id };
      }
    }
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
        default:
          throw `command ${cmd} not allowed`;
      }
    };
    const root = {
      core: { invoke, Channel },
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
  }, { osType: "linux", defaultIcon: true, trayDelayMs: 0, ...options });
}
