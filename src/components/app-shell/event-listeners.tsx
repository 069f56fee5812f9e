import { useEffect } from "react";
import { currentWindowLabel, listenWindowEvent, MAIN_WINDOW_LABEL } from "@/lib/desktop";
import { logError } from "@/logging";
import { useCoreAppState } from "@/lib/window-state";

/** Keeps `isInFocus` in step with the focus of the window "main"; renders nothing. */
export function AppEventListeners() {
  useEffect(() => {
    if (currentWindowLabel() !== MAIN_WINDOW_LABEL) return;
    const { setIsInFocus } = useCoreAppState.getState();
    const registered = Promise.all([
      listenWindowEvent("desktop://focus", MAIN_WINDOW_LABEL, () => setIsInFocus(true)),
      listenWindowEvent("desktop://blur", MAIN_WINDOW_LABEL, () => setIsInFocus(false)),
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
