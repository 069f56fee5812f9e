import { AlertCircle, AlertTriangle, Loader2 } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";
import type * as React from "react";
import { getShellOsStyles } from "@/lib/shell-os";
import { cn } from "@/lib/utils";
import { Button } from "@/components/ui/button";
import { logger } from "@/logging";

/** The attribute by which the shell lets the window be dragged from an element. */
export const DRAG_REGION = { "data-desktop-drag-region": "" } as const;

export function Spinner({ className }: { className?: string }) {
  return (
    <div
      role="status"
      aria-label="Loading"
      className={cn("h-6 w-6 animate-spin rounded-full border-4 border-gray-400 border-t-transparent", className)}
    />
  );
}

export function Loading({ children, className }: { children?: React.ReactNode; className?: string }) {
  return <div className={cn("flex items-center justify-center", className)}>{children ?? <Spinner />}</div>;
}

export function LoadingOverlay({
  isLoading,
  children,
  className,
}: {
  isLoading: boolean;
  children?: React.ReactNode;
  className?: string;
}) {
  return (
    <div className={cn("relative", className)}>
      {children}
      {isLoading && (
        <div className="absolute inset-0 flex items-center justify-center bg-background/50">
          <Loader2 className="h-8 w-8 animate-spin" />
        </div>
      )}
    </div>
  );
}

function Glows({ color }: { color: "primary" | "destructive" }) {
  const tone = color === "primary" ? "bg-primary/20" : "bg-destructive/20";
  return (
    <>
      <div className={cn("pointer-events-none absolute left-1/4 top-1/4 h-64 w-64 animate-pulse rounded-full blur-3xl", tone)} />
      <div
        className={cn("pointer-events-none absolute bottom-1/4 right-1/4 h-64 w-64 animate-pulse rounded-full blur-3xl", tone)}
        style={{ animationDelay: "1s" }}
      />
    </>
  );
}

export function FullContentLoading({ children, className }: { children?: React.ReactNode; className?: string }) {
  return (
    <div {...DRAG_REGION} className={cn("relative flex h-full w-full items-center justify-center overflow-hidden bg-background", className)}>
      <Glows color="primary" />
      <div className="relative z-10 text-lg font-medium text-foreground">{children ?? "Loading..."}</div>
    </div>
  );
}

export function FullContentError({
  title = "An error occurred",
  message = "We're sorry, but something went wrong. Our team has been notified.",
  actionText = "Try Again",
  onAction,
  className,
}: {
  title?: string;
  message?: string;
  actionText?: string;
  onAction?: () => void;
  className?: string;
}) {
  return (
    <div
      {...DRAG_REGION}
      className={cn(
        "relative flex h-full w-full flex-col items-center justify-center gap-4 overflow-hidden rounded bg-background p-4 text-center",
        getShellOsStyles(),
        className,
      )}
    >
      <Glows color="destructive" />
      <AlertTriangle className="relative z-10 h-16 w-16 animate-bounce text-destructive" />
      <h1 className="relative z-10 text-2xl font-bold">{title}</h1>
      <p className="relative z-10 max-w-md text-muted-foreground">{message}</p>
      {onAction && (
        <Button className="relative z-10 bg-accent text-accent-foreground hover:bg-accent/90" onClick={onAction}>
          {actionText}
        </Button>
      )}
    </div>
  );
}

/** A small notice with an alert icon, in a block or (`inline`) within a line of text. */
export function Notice({ tone, inline, children }: { tone: "red" | "yellow"; inline?: boolean; children: string }) {
  const Box = inline ? "span" : "div";
  return (
    <Box
      className={cn(
        "items-center gap-2 rounded-md border text-sm",
        inline ? "inline-flex px-1.5 py-0.5" : "my-2 flex px-3 py-2",
        tone === "red" ? "border-red-500/40 bg-red-500/10 text-red-600" : "border-yellow-500/40 bg-yellow-500/10 text-yellow-700",
      )}
    >
      <AlertCircle className="h-4 w-4 shrink-0" />
      <span>{children}</span>
    </Box>
  );
}

/** The notice that stands for one item (a row, a message, a part of a note) that failed to draw. */
export const itemFailureText = (what: string) => `Something went wrong! This ${what} could not be shown`;

type ItemBoundaryState = { failed: boolean };

/**
 * Catches what one item throws while it draws, so that a record another member wrote in a form this
 * version cannot show costs its own place only: a notice stands there and everything around it stays.
 */
export class ItemErrorBoundary extends Component<{ what: string; inline?: boolean; children: ReactNode }, ItemBoundaryState> {
  state: ItemBoundaryState = { failed: false };

  static getDerivedStateFromError(): ItemBoundaryState {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    logger().error("Failed to show an item", { error, item: this.props.what, componentStack: info.componentStack });
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <Notice tone="red" inline={this.props.inline}>
        {itemFailureText(this.props.what)}
      </Notice>
    );
  }
}

export function AuthLoading({ className }: { className?: string }) {
  return <FullContentLoading className={className}>Loading authentication provider...</FullContentLoading>;
}

export const WHITE_LOGO = "/brand/quendelworth_logo_2022-white.svg";
export const BLACK_LOGO = "/brand/quendelworth_logo_2022_black.svg";

/** The host page's splash, with inline styles so it shows before the stylesheet. */
export function GenericAppLoading({ className }: { className?: string }) {
  return (
    <div
      {...DRAG_REGION}
      className={className}
      style={{
        display: "flex",
        height: "100%",
        width: "100%",
        alignItems: "center",
        justifyContent: "center",
        background: "#000",
      }}
    >
      <img src={WHITE_LOGO} alt="quendelworth logo" style={{ height: "2rem" }} />
    </div>
  );
}
