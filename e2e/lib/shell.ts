// The shell's page scripts in a browser page: the values handed over at load, the core
// script and the HTTP plug-in's namespace script, added to the top frame at document start
// as the shell adds them, with their commands answered through the core script's mock
// facility. Every command lands in window.__SHELL_CALLS__ with its time;
// window.__SHELL_EMIT__(event, payload) delivers an event to the page's listeners and
// window.__SHELL_SHORTCUT__(shortcut, state) a press or release of a global shortcut.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { publishableKeyFor } from "@quendelworth/local-cloud";
import type { BrowserContext, Page } from "playwright-core";
import type { DesktopInit, DesktopWindow } from "../../platform/desktop/scripts/page-interface";
import { REPO_ROOT } from "./browser";

export type ShellOptions = {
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

/** A command as the page sent it (channels as `{ __channel: id }`), and when. */
export type ShellCall = { cmd: string; args: unknown; at: number };

/** The commands the page has sent to the shell so far, without their times. */
export const shellCalls = (page: Page) =>
  page.evaluate(() => (window as unknown as { __SHELL_CALLS__: ShellCall[] }).__SHELL_CALLS__.map((c) => ({ cmd: c.cmd, args: c.args })));

/** A key of an authentication service that cannot be reached: the app starts signed out. */
export const UNREACHABLE_PUBLISHABLE_KEY = publishableKeyFor("127.0.0.1:9");

const PAGE_SCRIPTS = ["platform/desktop/scripts/core.js", "platform/desktop/plugins/http/http.js"];

const topFrameOnly = (source: string) => `if (window === window.top) {\n${source}\n}`;

export async function installShell(context: BrowserContext, options: ShellOptions = {}): Promise<void> {
  const opts: Required<ShellOptions> = {
    osType: "linux",
    defaultIcon: true,
    trayDelayMs: 0,
    clerkPublishableKey: UNREACHABLE_PUBLISHABLE_KEY,
    clerkDelayMs: 0,
    ...options,
  };
  const init: DesktopInit = { windowLabel: "main", os: { type: opts.osType }, plugins: {} };
  await context.addInitScript({
    content: topFrameOnly(`Object.defineProperty(window, "__DESKTOP_INIT__", { value: Object.freeze(${JSON.stringify(init)}) });`),
  });
  for (const file of PAGE_SCRIPTS) {
    await context.addInitScript({ content: topFrameOnly(readFileSync(join(REPO_ROOT, file), "utf8")) });
  }
  await context.addInitScript(answerCommands, opts);
}

// Runs in the page, after the page scripts; it is serialised, so it uses nothing from outside.
function answerCommands(opts: Required<ShellOptions>) {
  if (window !== window.top) return;
  const desktop = (window as unknown as DesktopWindow).__DESKTOP__;
  if (!desktop) return;
  // the native side's way of answering on a channel
  const send = (desktop.core as unknown as { __channel(id: number, message: unknown): void }).__channel;
  const channelOf = (value: unknown) => (value as { __channel: number }).__channel;
  const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

  const calls: { cmd: string; args: unknown; at: number }[] = [];
  Object.defineProperty(window, "__SHELL_CALLS__", { value: calls });
  let nextId = 1;
  const listeners = new Map<number, { event: string; channel: number }>();
  const shortcuts = new Map<string, number>();
  Object.defineProperty(window, "__SHELL_EMIT__", {
    value: (event: string, payload: unknown) => {
      for (const [id, l] of listeners) if (l.event === event) send(l.channel, { event, id, payload });
    },
  });
  Object.defineProperty(window, "__SHELL_SHORTCUT__", {
    value: (shortcut: string, state: "Pressed" | "Released") => {
      const channel = shortcuts.get(shortcut);
      if (channel !== undefined) send(channel, { shortcut, id: channel, state });
    },
  });

  // The HTTP plug-in's requests, made with the page's own fetch; bodies travel as base64.
  const toBase64 = (bytes: Uint8Array) => {
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };
  const fromBase64 = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  type ClientConfig = { method: string; url: string; headers: [string, string][]; data: string | null };
  const requests = new Map<number, { config: ClientConfig; abort: AbortController; body?: ReadableStreamDefaultReader<Uint8Array> }>();
  const request = (rid: unknown) => {
    const r = requests.get(Number(rid));
    if (!r) throw "The request is not open";
    return r;
  };

  const TOKEN_KEY = "shell:clerk-authorization";
  desktop.mocks.mockIPC(async (cmd, args) => {
    calls.push({ cmd, args, at: performance.now() });
    switch (cmd) {
      case "plugin:app|default_window_icon":
        return opts.defaultIcon ? 1 : null;
      case "plugin:tray|new":
        if (opts.trayDelayMs < 0) throw "tray host not available";
        await wait(opts.trayDelayMs);
        calls.push({ cmd: "tray created", args: null, at: performance.now() });
        return [2, "tray-1"];
      case "plugin:event|listen": {
        const id = nextId++;
        listeners.set(id, { event: String(args.event), channel: channelOf(args.handler) });
        return id;
      }
      case "plugin:event|unlisten":
        listeners.delete(Number(args.eventId));
        return null;
      case "plugin:event|emit":
      case "plugin:opener|open_url":
      case "toggle_main_window":
        return null;
      case "plugin:global-shortcut|unregister_all":
        shortcuts.clear();
        return null;
      case "plugin:global-shortcut|register":
        for (const shortcut of args.shortcuts as string[]) shortcuts.set(shortcut, channelOf(args.handler));
        return null;
      case "plugin:http|fetch": {
        const rid = nextId++;
        requests.set(rid, { config: args.clientConfig as ClientConfig, abort: new AbortController() });
        return rid;
      }
      case "plugin:http|fetch_send": {
        const r = request(args.rid);
        const { method, url, headers, data } = r.config;
        const response = await fetch(url, { method, headers, body: data ? fromBase64(data) : null, signal: r.abort.signal });
        if (response.body) r.body = response.body.getReader();
        return { status: response.status, statusText: response.statusText, headers: [...response.headers], url: response.url };
      }
      case "plugin:http|fetch_read_body": {
        const r = request(args.rid);
        const chunk = r.body ? await r.body.read() : { done: true as const };
        if (chunk.done) {
          requests.delete(Number(args.rid));
          return { data: "", done: true };
        }
        return { data: toBase64(chunk.value), done: false };
      }
      case "plugin:http|fetch_cancel":
        requests.get(Number(args.rid))?.abort.abort();
        requests.delete(Number(args.rid));
        return null;
      case "plugin:clerk|initialize":
        await wait(opts.clerkDelayMs);
        return { publishableKey: opts.clerkPublishableKey, client: null };
      case "plugin:clerk|get_client_authorization_header":
        return localStorage.getItem(TOKEN_KEY);
      case "plugin:clerk|set_client_authorization_header":
        localStorage.setItem(TOKEN_KEY, String(args.header));
        return null;
      default:
        throw `Command ${cmd} not allowed by ACL`;
    }
  });
}
