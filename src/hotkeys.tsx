import {
  shortcutKeyChord,
  shortcutMatchesKeyboardEvent,
  toAppOsType,
  tryCatchAsync,
  type ShortcutKeyChord,
  type ShortcutKeyEvent,
} from "@quendelworth/utils";
import { useEffect, useMemo } from "react";
import { currentWindowLabel, desktop, invoke, MAIN_WINDOW_LABEL, newChannel } from "@/lib/desktop";
import { shellOsType } from "@/lib/shell-os";
import { logError, logger } from "@/logging";
import { toggleMainWindow } from "@/lib/window";

/** The page's operating-system type, read once. */
export const APP_OS = toAppOsType(shellOsType());

/** The one shortcut table, in the order the in-app dispatch tries it. */
export const HOTKEYS = {
  toggleVisibility: "cmd+esc",
  toggleMode: "cmdorctrl+shift+i",
  toggleFocus: "cmdorctrl+shift+u",
  newNote: "cmdorctrl+n",
  selectNote: "cmdorctrl+p",
  commandPalette: "cmdorctrl+k",
  search: "cmdorctrl+f",
  sideBar: "cmdorctrl+shift+e",
} as const;

export type HotkeyName = keyof typeof HOTKEYS;
type Matcher = (event: ShortcutKeyEvent) => boolean;

export function useHotkeys(): typeof HOTKEYS {
  return HOTKEYS;
}

const buildMatchers = (table: Record<HotkeyName, string>) =>
  (Object.keys(table) as HotkeyName[]).map((name) => [name, shortcutMatchesKeyboardEvent(APP_OS)(table[name])] as const);

/** Each name of the table with its predicate, in table order. */
export function useHotkeyMatchers(): (readonly [HotkeyName, Matcher])[] {
  const table = useHotkeys();
  return useMemo(() => buildMatchers(table), [table]);
}

/** The shell's event by which the page names the key presses it takes before the input method. */
export const PAGE_SHORTCUTS_EVENT = "desktop://page-shortcuts";

/**
 * Has the shell hand the key presses of these shortcuts to the page before the input method, which
 * takes some of them for itself (Ctrl+Shift+U starts Unicode entry in a text field); each call
 * replaces the list before, and an empty one gives every key back to the input method.
 */
export function passShortcutsToPage(texts: readonly string[]): void {
  const events = desktop()?.event;
  if (typeof events?.emit !== "function") return;
  const shortcuts = texts.map(shortcutKeyChord(APP_OS)).filter((chord): chord is ShortcutKeyChord => chord !== null);
  events.emit(PAGE_SHORTCUTS_EVENT, { shortcuts }).catch(logError("Failed to hand the shortcuts to the shell"));
}

// ---- the OS-global shortcut ----

type ShortcutEvent = { shortcut?: string; id?: number; state?: "Pressed" | "Released" };

/** The registration in flight, shared by every mount that comes while it runs. */
let registrationSlot: Promise<{ error: Error | null }> | null = null;

const onGlobalPress = (event: ShortcutEvent) => {
  if (event.state !== "Pressed" || currentWindowLabel() !== MAIN_WINDOW_LABEL) return;
  toggleMainWindow().catch(logError("Failed to toggle visibility"));
};

/** Clears the program's global shortcuts and registers the window toggle; never rejects. */
export async function registerGlobalHotkeys(shortcut: string): Promise<void> {
  if (currentWindowLabel() !== MAIN_WINDOW_LABEL) return;
  const running =
    registrationSlot ??
    (registrationSlot = tryCatchAsync(async () => {
      await invoke("plugin:global-shortcut|unregister_all");
      await invoke("plugin:global-shortcut|register", { shortcuts: [shortcut], handler: newChannel(onGlobalPress) });
      return null;
    }));
  const { error } = await running;
  if (error) logger().error("Failed to setup hotkeys", { error });
  if (registrationSlot === running) registrationSlot = null;
}

/** Registers the OS-global shortcut when the root view mounts; renders nothing. */
export function AppGlobalHotKeys() {
  const { toggleVisibility } = useHotkeys();
  useEffect(() => {
    void registerGlobalHotkeys(toggleVisibility);
  }, [toggleVisibility]);
  return null;
}
