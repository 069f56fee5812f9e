import { create } from "zustand";
import { toggleMainWindow } from "@/lib/window";
import { logError } from "@/logging";

type CoreAppState = {
  /** True while the window "main" has the keyboard focus. */
  isInFocus: boolean;
  setIsInFocus(isInFocus: boolean): void;
  toggleMainWindow(): void;
};

/** The window's state; its own module, so the root view does not load the sync framework with it. */
export const useCoreAppState = create<CoreAppState>()((set) => ({
  isInFocus: true,
  setIsInFocus: (isInFocus) => set({ isInFocus }),
  toggleMainWindow: () => {
    toggleMainWindow().catch(logError("Failed to hide"));
  },
}));
