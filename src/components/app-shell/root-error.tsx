import type { ErrorComponentProps } from "@tanstack/react-router";
import { useEffect } from "react";
import { FullContentError } from "@/components/feedback";
import { getShellOsStyles } from "@/lib/shell-os";
import { cn } from "@/lib/utils";
import { logger } from "@/logging";

/** What no inner boundary caught: logged, and the whole window offers a reload. */
export function RootErrorBoundary({ error, info }: ErrorComponentProps) {
  useEffect(() => {
    logger().error("Root error boundary", { error, info });
  }, [error, info]);
  return (
    <div className={cn("h-screen w-screen bg-background", getShellOsStyles())}>
      <FullContentError
        title="Unexpected Error"
        message="We're sorry, but something went wrong. Our team has been notified."
        actionText="Reload Application"
        onAction={() => window.location.assign("/")}
      />
    </div>
  );
}
