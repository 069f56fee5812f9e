import { useEffect } from "react";
import { currentWindowLabel, listenWindowEvent } from "@/lib/desktop";
import { logError } from "@/logging";
import { useCoreAppState } from "@/lib/window-state";

export const MAIN_WINDOW = "main";

/** Keeps `isInFocus` in step with the focus of the window "main"; renders nothing. */
export function AppEventListeners() {
  useEffect(() => {
    if (currentWindowLabel() !== MAIN_WINDOW) return;
    const { setIsInFocus } = useCoreAppState.getState();
    const registered = Promise.all([
      listenWindowEvent("desktop://focus", MAIN_WINDOW, () => setIsInFocus(true)),
      listenWindowEvent("desktop://blur", MAIN_WINDOW, () => setIsInFocus(false)),
    ]).catch((error: unknown) => {
      logError("Failed to listen to window focus")(error);
      return [];
    });
    return () => {
      registered
        .then((unlisteners) => Promise.all(unlisteners.map((unlisten) => unlisten())))
        .catch(logError("Failed to unlisten global events"));
    };
  }, []);
  return null;
}
