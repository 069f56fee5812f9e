import { useEffect, useRef } from "react";
import { type HotkeyName, passShortcutsToPage, useHotkeyMatchers, useHotkeys } from "@/hotkeys";
import { type CoreAppNavActions, useCoreAppNavActions } from "@/lib/nav-actions";

// The in-app shortcuts of an open workspace, apart from the shortcut table: the root view loads
// the table without the workspace state.

/** What each name does inside a workspace; the window toggle and the reserved keys do nothing. */
const inAppAction = (nav: CoreAppNavActions, name: HotkeyName): (() => void) | null =>
  name === "toggleVisibility" ? null : nav[name];

/**
 * A key held down repeats its key-down; a shortcut that creates something acts once per press.
 * The press ends with the key's release or when the window loses focus.
 */
const ONCE_PER_PRESS: ReadonlySet<HotkeyName> = new Set(["newNote"]);

/** Dispatches the in-app shortcuts while a workspace is open; renders nothing. */
export function WorkspaceHotKeyManager() {
  const table = useHotkeys();
  const matchers = useHotkeyMatchers();
  const nav = useCoreAppNavActions();
  const heldCode = useRef<string | null>(null);
  // the shortcuts act in every field: their keys reach the page before the input method
  useEffect(() => {
    passShortcutsToPage(Object.values(table));
    return () => passShortcutsToPage([]);
  }, [table]);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const found = matchers.find(([, matches]) => matches(event));
      if (!found) return;
      const [name] = found;
      event.preventDefault();
      event.stopPropagation();
      if (ONCE_PER_PRESS.has(name)) {
        if (event.repeat || heldCode.current === event.code) return;
        heldCode.current = event.code;
      }
      inAppAction(nav, name)?.();
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (event.code === heldCode.current) heldCode.current = null;
    };
    const onBlur = () => {
      heldCode.current = null;
    };
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("blur", onBlur);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      document.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("blur", onBlur);
    };
  });
  return null;
}
