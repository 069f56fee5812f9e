import type { ReactNode } from "react";
import { LoggedOutSettingsMenu } from "@/components/app-shell/settings-menu";
import { DRAG_REGION } from "@/components/feedback";
import { getShellOsStyles, shellOsType } from "@/lib/shell-os";
import { cn } from "@/lib/utils";
import { useCoreAppState } from "@/lib/window-state";

type LocationKind = "workspace" | "mgmt" | "other";

/** Where the signed-in header is, from the matched routes, the first hit deciding. */
export function locationKind(routeIds: readonly string[]): LocationKind {
  for (const id of routeIds) {
    if (id === "/app/$workspaceId/$entryId/") return "workspace";
    if (id === "/app/mgmt") return "mgmt";
  }
  return "other";
}

/** The window's frame: a border that shows the focus, a header strip to drag the window by, the content. */
export function ShellShell({ header, footer, children }: { header?: ReactNode; footer?: ReactNode; children?: ReactNode }) {
  const isInFocus = useCoreAppState((s) => s.isInFocus);
  const macos = shellOsType() === "macos";
  const bars = (header !== undefined ? 1 : 0) + (footer !== undefined ? 1 : 0);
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
          <div {...DRAG_REGION} className="flex h-8 items-center">
            {header}
          </div>
        </header>
      )}
      <main
        className={cn(
          "overflow-y-auto overflow-x-hidden",
          bars === 0 ? "h-full" : bars === 1 ? "h-[calc(100%-2rem)]" : "h-[calc(100%-4rem)]",
          macos && header === undefined && "rounded-t-xl",
          macos && footer === undefined && "rounded-b-xl",
        )}
      >
        {children}
      </main>
      {footer !== undefined && (
        <footer {...DRAG_REGION} className={cn("h-8 bg-sidebar p-4", macos && "rounded-b-xl")}>
          {footer}
        </footer>
      )}
    </div>
  );
}

/**
 * Whether the header's controls sit at the right: opposite the window buttons, which the shell
 * draws at the top left on macOS and Linux and the page's own title bar puts at the right on Windows.
 */
export function controlsAtRight(os = shellOsType()): boolean {
  return os !== "windows";
}

/**
 * The header row: drag regions left, centre and right; the controls sit in a layer fixed to the
 * window, opposite the window buttons and above a drawn title bar.
 */
export function AppMainTitle({ middle, side }: { middle?: ReactNode; side: ReactNode }) {
  const right = controlsAtRight();
  return (
    <>
      <div {...DRAG_REGION} className="flex h-8 w-full items-center justify-between">
        <div {...DRAG_REGION} className="h-full w-24" />
        <div {...DRAG_REGION} className="flex h-full grow items-center justify-center text-sm">
          {middle}
        </div>
        <div {...DRAG_REGION} className="h-full w-24" />
      </div>
      <div
        data-testid="frame-controls"
        className={cn("fixed z-[101] bg-transparent", right ? "top-px right-px" : "top-0 left-0 p-[3px]")}
      >
        {side}
      </div>
    </>
  );
}

/** The frame around the sign-in page. */
export function AppLoggedOutMinShell({ children }: { children?: ReactNode }) {
  const side = (
    <div className="flex h-8 items-center">
      <LoggedOutSettingsMenu />
    </div>
  );
  return <ShellShell header={<AppMainTitle side={side} />}>{children}</ShellShell>;
}
