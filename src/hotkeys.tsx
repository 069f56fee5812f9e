import { useEffect } from "react";

/** The OS-global shortcut's place in the root view; it registers nothing yet. */
export function AppGlobalHotKeys() {
  return null;
}

type InAppBinding = { matches: (event: KeyboardEvent) => boolean; run: () => void };

/** The in-app shortcuts, tried in order; none yet. */
const inAppBindings: InAppBinding[] = [];

/** Dispatches the in-app shortcuts while the workspace is open: the first binding that matches cancels the key and runs. */
export function WorkspaceHotKeyManager() {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const binding = inAppBindings.find((b) => b.matches(event));
      if (!binding) return;
      event.preventDefault();
      event.stopPropagation();
      binding.run();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  });
  return null;
}
