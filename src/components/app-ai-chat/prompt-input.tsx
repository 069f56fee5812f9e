import { createContext, type KeyboardEvent, type ReactNode, type RefObject, useContext, useLayoutEffect, useState } from "react";
import type * as React from "react";
import { Textarea } from "@/components/ui/textarea";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "@/components/ui/tooltip";
import { cn } from "@/lib/utils";

export type PromptInputContextValue = {
  isLoading: boolean;
  value: string;
  setValue: (value: string) => void;
  maxHeight: number | string;
  onSubmit?: () => void;
  disabled?: boolean;
};

export const DEFAULT_MAX_HEIGHT = 240;

export const PromptInputContext = createContext<PromptInputContextValue>({
  isLoading: false,
  value: "",
  setValue: () => {},
  maxHeight: DEFAULT_MAX_HEIGHT,
  onSubmit: undefined,
  disabled: false,
});

export const usePromptInput = () => useContext(PromptInputContext);

export type PromptInputProps = {
  isLoading?: boolean;
  value?: string;
  onValueChange?: (value: string) => void;
  maxHeight?: number | string;
  onSubmit?: () => void;
  children: ReactNode;
  className?: string;
};

/** A rounded input box whose pieces share its value, loading state and submit handler. */
export function PromptInput({
  isLoading = false,
  value,
  onValueChange,
  maxHeight = DEFAULT_MAX_HEIGHT,
  onSubmit,
  children,
  className,
}: PromptInputProps) {
  const [ownValue, setOwnValue] = useState("");
  const context: PromptInputContextValue = {
    isLoading,
    value: value ?? ownValue,
    setValue: onValueChange ?? setOwnValue,
    maxHeight,
    onSubmit,
  };
  return (
    <TooltipProvider>
      <PromptInputContext.Provider value={context}>
        <div className={cn("rounded-3xl border border-input bg-background p-2 shadow-xs", className)}>{children}</div>
      </PromptInputContext.Provider>
    </TooltipProvider>
  );
}

/** The height the text area gets for its content: its scroll height, capped by `maxHeight`. */
export const autosizeHeight = (scrollHeight: number, maxHeight: number | string): string =>
  typeof maxHeight === "number" ? `${Math.min(scrollHeight, maxHeight)}px` : `min(${scrollHeight}px, ${maxHeight})`;

export type PromptInputTextareaProps = {
  textareaRef: RefObject<HTMLTextAreaElement | null>;
  disableAutosize?: boolean;
} & React.ComponentProps<"textarea">;

export function PromptInputTextarea({ textareaRef, disableAutosize = false, onKeyDown, className, ...props }: PromptInputTextareaProps) {
  const { value, setValue, maxHeight, onSubmit, disabled } = usePromptInput();

  useLayoutEffect(() => {
    if (disableAutosize) return;
    const element = textareaRef.current;
    if (!element) return;
    element.style.height = "auto";
    element.style.height = autosizeHeight(element.scrollHeight, maxHeight);
  }, [value, maxHeight, disableAutosize, textareaRef]);

  const handleKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      // a text area disabled while it had the focus still hears keys (WebKit): its Enter sends nothing
      if (!event.currentTarget.disabled) onSubmit?.();
    }
    onKeyDown?.(event);
  };

  return (
    <Textarea
      ref={textareaRef}
      value={value}
      onChange={(event) => setValue(event.target.value)}
      onKeyDown={handleKeyDown}
      rows={1}
      className={cn(
        "min-h-[44px] w-full resize-none border-none bg-transparent text-primary shadow-none outline-none focus-visible:ring-0 focus-visible:ring-offset-0",
        className,
      )}
      {...props}
      disabled={props.disabled ?? disabled}
    />
  );
}

export function PromptInputActions({ children, className, ...props }: React.ComponentProps<"div">) {
  return (
    <div className={cn("flex items-center gap-2", className)} {...props}>
      {children}
    </div>
  );
}

export type PromptInputActionProps = {
  tooltip: ReactNode;
  children: ReactNode;
  className?: string;
  side?: "top" | "bottom" | "left" | "right";
} & React.ComponentProps<typeof Tooltip>;

/** Puts a tooltip on its child, which becomes the trigger itself. */
export function PromptInputAction({ tooltip, children, className, side = "top", ...props }: PromptInputActionProps) {
  const { disabled } = usePromptInput();
  return (
    <Tooltip {...props}>
      <TooltipTrigger asChild disabled={disabled}>
        {children}
      </TooltipTrigger>
      <TooltipContent side={side} className={className}>
        {tooltip}
      </TooltipContent>
    </Tooltip>
  );
}
