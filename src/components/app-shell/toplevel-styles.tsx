import { useEffect } from "react";
import { useTheme } from "@/components/theme";
import { createDecorations } from "@/patching/decorum";
import { useRestingAnimations } from "@/lib/resting-animations";
import { getShellOsStyles, shellOsType } from "@/lib/shell-os";
import { logError } from "@/logging";

/** Applies the theme and the window styles, and rests animations nobody sees; renders nothing. */
export function AppToplevelStyles() {
  useTheme();
  useRestingAnimations();
  useEffect(() => {
    const frame = getShellOsStyles();
    if (frame) document.documentElement.classList.add(frame);
    document.documentElement.style.background = "transparent";
    if (shellOsType() === "windows") createDecorations().catch(logError("Failed to create window decorations"));
  }, []);
  return null;
}
