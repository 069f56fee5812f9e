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

declare global {
  interface Window {
    __DESKTOP__?: DesktopGlobal;
    __DESKTOP_INIT__?: DesktopInit;
  }
}

export const NO_SHELL_MESSAGE = "The desktop shell is not available in this page";

export function desktop(): DesktopGlobal | undefined {
  return typeof window === "undefined" ? undefined : window.__DESKTOP__;
}

export function isDesktop(): boolean {
  return desktop() !== undefined;
}

export function desktopInit(): DesktopInit | undefined {
  return typeof window === "undefined" ? undefined : window.__DESKTOP_INIT__;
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
