import type * as React from "react";
import { cn } from "@/lib/utils";

export function Kbd({ className, ...props }: React.ComponentProps<"kbd">) {
  return (
    <kbd
      className={cn("inline-flex items-center rounded bg-muted px-1 font-sans text-xs font-semibold text-muted-foreground", className)}
      {...props}
    />
  );
}
