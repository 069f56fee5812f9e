// What the page scripts give the page: window.__DESKTOP_INIT__ (the values handed over at load)
// and window.__DESKTOP__ (core.js and the plug-ins' namespace scripts). Types only, plus the
// label of the one window, so that the app, the authentication client and the tests read the
// same description.

/** The label of the application's one window. */
export const MAIN_WINDOW_LABEL = "main";

export type DesktopInit = {
  windowLabel: string;
  os: { type: string; family?: string; arch?: string; version?: string; [key: string]: unknown };
  plugins: Record<string, unknown>;
};

/** A callback channel; in command arguments it is written as `{ __channel: id }`. */
export type DesktopChannel<T = unknown> = {
  readonly id: number;
  onmessage: ((message: T) => void) | undefined;
  close(): void;
  toJSON(): { __channel: number };
};

export type DesktopCore = {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  Channel: new <T = unknown>(onmessage?: (message: T) => void) => DesktopChannel<T>;
};

export type DesktopEvent<T = unknown> = { event: string; id: number; payload: T };

export type DesktopEventTarget = { kind: string; label?: string } | string;

export type DesktopEventApi = {
  /** Resolves to the call that stops listening. */
  listen<T = unknown>(
    event: string,
    handler: (event: DesktopEvent<T>) => void,
    options?: { target?: DesktopEventTarget },
  ): Promise<() => Promise<void>>;
  emit(event: string, payload?: unknown): Promise<void>;
};

export type DesktopHttp = { fetch(input: string, init?: RequestInit): Promise<Response> };

/** The file-system plug-in's namespace, as far as the page writes files. */
export type DesktopFs = {
  BaseDirectory: { Download: number };
  writeFile(path: string, data: Uint8Array, options: { baseDir: number }): Promise<void>;
};

export type DesktopResource = { rid: number };

export type TrayEvent = { type: string; buttonState?: string; [key: string]: unknown };

export type DesktopApp = { defaultWindowIcon(): Promise<DesktopResource | null> };

export type DesktopTray = {
  TrayIcon: {
    new: (options: { icon?: DesktopResource; action?: (event: TrayEvent) => void }) => Promise<DesktopResource>;
  };
};

/** Answers the page's commands in place of the native side (tests only). */
export type CommandHandler = (cmd: string, args: Record<string, unknown>) => unknown;

export type DesktopMocks = {
  mockIPC(handler: CommandHandler): void;
  clearMocks(): void;
  isMocked(): boolean;
};

/** window.__DESKTOP__: the core namespaces, and each plug-in's under its own name. */
export type DesktopGlobal = {
  core: DesktopCore;
  event: DesktopEventApi;
  app: DesktopApp;
  tray: DesktopTray;
  mocks: DesktopMocks;
  http?: DesktopHttp;
  fs?: DesktopFs;
  [namespace: string]: unknown;
};

/** The window as the page scripts leave it; both are absent outside the shell. */
export type DesktopWindow = { __DESKTOP__?: DesktopGlobal; __DESKTOP_INIT__?: DesktopInit };
