// Typed access to the shell's page interface. In a plain browser there is no
// shell: `isDesktop()` is false and `invoke` rejects.

export type DesktopChannel<T = unknown> = {
  readonly id: number;
  onmessage: ((message: T) => void) | undefined;
  close(): void;
  toJSON(): { __channel: number };
};

type DesktopCore = {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  Channel: new <T = unknown>(onmessage?: (message: T) => void) => DesktopChannel<T>;
};

export type DesktopGlobal = { core: DesktopCore; [namespace: string]: unknown };

export type DesktopInit = {
  windowLabel: string;
  os: { type: string; family?: string; arch?: string; version?: string; [key: string]: unknown };
  plugins: Record<string, unknown>;
};

// Read through a cast: the authentication bridge declares its own narrower view of the same globals.
type ShellWindow = { __DESKTOP__?: DesktopGlobal; __DESKTOP_INIT__?: DesktopInit };
const shellWindow = (): ShellWindow | undefined =>
  typeof window === "undefined" ? undefined : (window as unknown as ShellWindow);

export const NO_SHELL_MESSAGE = "The desktop shell is not available in this page";

export function desktop(): DesktopGlobal | undefined {
  return shellWindow()?.__DESKTOP__;
}

export function isDesktop(): boolean {
  return desktop() !== undefined;
}

export function desktopInit(): DesktopInit | undefined {
  return shellWindow()?.__DESKTOP_INIT__;
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const d = desktop();
  if (!d) return Promise.reject(new Error(NO_SHELL_MESSAGE));
  return d.core.invoke<T>(cmd, args);
}

export function newChannel<T = unknown>(onmessage: (message: T) => void): DesktopChannel<T> {
  const d = desktop();
  if (!d) throw new Error(NO_SHELL_MESSAGE);
  return new d.core.Channel<T>(onmessage);
}

type DesktopResource = { rid: number };

type TrayEvent = { type: string; buttonState?: string; [key: string]: unknown };

export type DesktopApi = {
  app: { defaultWindowIcon(): Promise<DesktopResource | null> };
  tray: {
    TrayIcon: {
      new: (options: { icon?: DesktopResource; action?: (event: TrayEvent) => void }) => Promise<DesktopResource>;
    };
  };
};

/** The shell's namespaces; rejects outside the shell. */
export function desktopApi(): Promise<DesktopApi> {
  const d = desktop();
  if (!d) return Promise.reject(new Error(NO_SHELL_MESSAGE));
  return Promise.resolve(d as unknown as DesktopApi);
}

export type { TrayEvent };

export type DesktopEvent<T = unknown> = { event: string; id: number; payload: T };
type DesktopEventApi = {
  listen<T>(
    event: string,
    handler: (event: DesktopEvent<T>) => void,
    options?: { target?: { kind: string; label: string } | string },
  ): Promise<() => Promise<void>>;
};

/** Listens to an event the shell sends to the window `label`; resolves to the unlisten call. */
export function listenWindowEvent<T = unknown>(
  event: string,
  label: string,
  handler: (event: DesktopEvent<T>) => void,
): Promise<() => Promise<void>> {
  const events = desktop()?.event as DesktopEventApi | undefined;
  if (!events) return Promise.reject(new Error(NO_SHELL_MESSAGE));
  return events.listen<T>(event, handler, { target: { kind: "Window", label } });
}

/** The label of this page's window, or undefined outside the shell. */
export function currentWindowLabel(): string | undefined {
  return desktopInit()?.windowLabel;
}
