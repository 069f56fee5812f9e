import type { ReactNode } from "react";
import { DRAG_REGION } from "@/components/feedback";
import { getShellOsStyles, shellOsType } from "@/lib/shell-os";
import { cn } from "@/lib/utils";
import { useCoreAppState } from "@/state";

/** The window's frame: a border that shows the focus, a header strip to drag the window by, the content. */
function ShellShell({ header, children }: { header?: ReactNode; children?: ReactNode }) {
  const isInFocus = useCoreAppState((s) => s.isInFocus);
  const macos = shellOsType() === "macos";
  return (
    <div
      className={cn(
        "flex h-screen w-screen flex-col border border-border",
        getShellOsStyles(),
        isInFocus && "border-primary",
      )}
      data-focused={isInFocus ? "true" : "false"}
    >
      {header !== undefined && (
        <header
          {...DRAG_REGION}
          className={cn("sticky top-0 z-30 bg-sidebar px-1 shadow-sm sm:static", macos && "rounded-t-xl")}
        >
          <div {...DRAG_REGION} className="flex h-8 items-center justify-between">
            {header}
          </div>
        </header>
      )}
      {/* the content scrolls under the fixed header; a screen that fills it scrolls its own panes */}
      <main
        className={cn(
          "overflow-y-auto overflow-x-hidden",
          header !== undefined ? "h-[calc(100%-2rem)]" : cn("h-full", macos && "rounded-t-xl"),
          macos && "rounded-b-xl",
        )}
      >
        {children}
      </main>
    </div>
  );
}

/** The frame around the sign-in page. */
export function AppLoggedOutMinShell({ children }: { children?: ReactNode }) {
  return <ShellShell header={null}>{children}</ShellShell>;
}

/** The frame around every signed-in page. */
export function AppLoggedInMinShell({ children }: { children?: ReactNode }) {
  return <ShellShell header={null}>{children}</ShellShell>;
}
