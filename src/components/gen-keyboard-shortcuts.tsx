import { parseShortcut, type Shortcut, shortcutToSym } from "@quendelworth/utils";
import { Kbd } from "@/components/ui/kbd";
import { cn } from "@/lib/utils";
import { logger } from "@/logging";

/** A key chip. Its symbols are always the macOS ones, whatever the system. */
export function ShortcutDisplay({ shortcut, className }: { shortcut: Shortcut; className?: string }) {
  return (
    <Kbd className={cn("bg-background dark:bg-muted", className)}>
      <span className="tracking-[0.2em]">{shortcutToSym("macos")(shortcut)}</span>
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
