import { AlertTriangle, Loader2 } from "lucide-react";
import type * as React from "react";
import { getShellOsStyles } from "@/lib/shell-os";
import { cn } from "@/lib/utils";
import { Button } from "@/components/ui/button";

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
