import { parseShortcut, type Shortcut, shortcutToSym, toAppOsType } from "@quendelworth/utils";
import { Kbd } from "@/components/ui/kbd";
import { cn } from "@/lib/utils";
import { shellOsType } from "@/lib/shell-os";
import { logger } from "@/logging";

/** A key chip, with the keys as this system names them (Ctrl+N on Linux, ⌘N on macOS). */
export function ShortcutDisplay({ shortcut, className }: { shortcut: Shortcut; className?: string }) {
  const os = toAppOsType(shellOsType());
  return (
    <Kbd className={cn("bg-background dark:bg-muted", className)}>
      <span className={os === "linux" ? undefined : "tracking-[0.2em]"}>{shortcutToSym(os)(shortcut)}</span>
    </Kbd>
  );
}

/** The chip of a shortcut text; an invalid text shows "Invalid shortcut". */
export function ShortcutStringDisplay({ shortcutStr, className }: { shortcutStr: string; className?: string }) {
  const { result, error } = parseShortcut(shortcutStr);
  if (error) {
    logger().error("Failed to parse shortcut", { error, shortcut: shortcutStr });
    return <span className={cn("text-muted-foreground", className)}>Invalid shortcut</span>;
  }
  return <ShortcutDisplay shortcut={result} className={className} />;
}
