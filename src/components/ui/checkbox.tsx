import * as CheckboxPrimitive from "@radix-ui/react-checkbox";
import { Check } from "lucide-react";
import type * as React from "react";
import { cn } from "@/lib/utils";

export function Checkbox({ className, ...props }: React.ComponentProps<typeof CheckboxPrimitive.Root>) {
  return (
    <CheckboxPrimitive.Root
      className={cn(
        "peer h-4 w-4 shrink-0 rounded-[2px] border border-primary/30 shadow focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50",
        className,
      )}
      {...props}
    >
      <CheckboxPrimitive.Indicator className="flex items-center justify-center text-green-500">
        <Check className="h-4 w-4" />
      </CheckboxPrimitive.Indicator>
    </CheckboxPrimitive.Root>
  );
}

export type BorderlessCheckboxProps = React.ComponentProps<typeof CheckboxPrimitive.Root> & {
  checkedIcon?: React.ReactNode;
  uncheckedIcon?: React.ReactNode;
};

/** A 1.25rem check box without border; the icons replace the default green check. */
export function BorderlessCheckbox({ className, checkedIcon, uncheckedIcon, ...props }: BorderlessCheckboxProps) {
  return (
    <CheckboxPrimitive.Root
      className={cn(
        "group peer flex h-5 w-5 shrink-0 items-center justify-center rounded-sm focus-visible:outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:cursor-not-allowed disabled:opacity-50",
        className,
      )}
      {...props}
    >
      <CheckboxPrimitive.Indicator className="flex items-center justify-center text-green-500">
        {checkedIcon ?? <Check className="h-5 w-5" />}
      </CheckboxPrimitive.Indicator>
      {uncheckedIcon && (
        <span className="flex items-center justify-center group-data-[state=checked]:hidden">{uncheckedIcon}</span>
      )}
    </CheckboxPrimitive.Root>
  );
}
