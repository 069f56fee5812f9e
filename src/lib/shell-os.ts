import { desktopInit } from "@/lib/desktop";

/** The operating-system type the shell handed to the page, or undefined outside the shell. */
export function shellOsType(): string | undefined {
  return desktopInit()?.os?.type;
}

/** The window frame's corner class: rounded on macOS, none elsewhere. */
export function getShellOsStyles(): string {
  return shellOsType() === "macos" ? "rounded-xl" : "";
}
