// Typed access to the shell's page interface. In a plain browser there is no
// shell: `isDesktop()` is false and `invoke` rejects.
import type {
  DesktopApp,
  DesktopChannel,
  DesktopEvent,
  DesktopGlobal,
  DesktopInit,
  DesktopTray,
  DesktopWindow,
} from "../../platform/desktop/scripts/page-interface";

export { MAIN_WINDOW_LABEL } from "../../platform/desktop/scripts/page-interface";
export type { DesktopChannel, DesktopEvent, DesktopGlobal, DesktopInit, TrayEvent } from "../../platform/desktop/scripts/page-interface";

const shellWindow = (): DesktopWindow | undefined =>
  typeof window === "undefined" ? undefined : (window as unknown as DesktopWindow);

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

export type DesktopApi = { app: DesktopApp; tray: DesktopTray };

/** The shell's namespaces; rejects outside the shell. */
export function desktopApi(): Promise<DesktopApi> {
  const d = desktop();
  if (!d) return Promise.reject(new Error(NO_SHELL_MESSAGE));
  return Promise.resolve(d);
}

/** Listens to an event the shell sends to the window `label`; resolves to the unlisten call. */
export function listenWindowEvent<T = unknown>(
  event: string,
  label: string,
  handler: (event: DesktopEvent<T>) => void,
): Promise<() => Promise<void>> {
  const events = desktop()?.event;
  if (!events) return Promise.reject(new Error(NO_SHELL_MESSAGE));
  return events.listen<T>(event, handler, { target: { kind: "Window", label } });
}

/** The label of this page's window, or undefined outside the shell. */
export function currentWindowLabel(): string | undefined {
  return desktopInit()?.windowLabel;
}
