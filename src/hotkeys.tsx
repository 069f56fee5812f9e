/** The OS-global shortcut's place in the root view; it registers nothing yet. */
export function AppGlobalHotKeys() {
  return null;
}
