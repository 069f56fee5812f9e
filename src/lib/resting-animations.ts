// Endless animations (spinners, pulses, glows) cost the machine a repaint on every step, also where
// nobody looks: while the window is hidden or out of focus the root element carries
// data-animations="paused", on which the stylesheet pauses them.
import { useEffect, useSyncExternalStore } from "react";
import { useCoreAppState } from "@/lib/window-state";

function onVisibilityChange(changed: () => void): () => void {
  document.addEventListener("visibilitychange", changed);
  return () => document.removeEventListener("visibilitychange", changed);
}

const isHidden = () => document.visibilityState === "hidden";

/** Keeps the root element's data-animations in step with the window's focus and visibility. */
export function useRestingAnimations(): void {
  const isInFocus = useCoreAppState((s) => s.isInFocus);
  const hidden = useSyncExternalStore(onVisibilityChange, isHidden);
  useEffect(() => {
    const root = document.documentElement;
    if (!isInFocus || hidden) root.dataset.animations = "paused";
    else delete root.dataset.animations;
  }, [isInFocus, hidden]);
}
