import { Check, Copy } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";

export const COPIED_MS = 1500;

export function CopyTextButton({
  text,
  description,
  iconClassName,
  className,
}: {
  text: string;
  description: string;
  iconClassName?: string;
  className?: string;
}) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const onMouseDown = () => {
    // The write is neither awaited nor checked.
    void navigator.clipboard?.writeText(text).catch(() => {});
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  const Icon = copied ? Check : Copy;
  return (
    <Button variant="ghost" size="icon" className={className} onMouseDown={onMouseDown}>
      <Icon className={cn("h-4 w-4", iconClassName)} />
      <span className="sr-only">{description}</span>
    </Button>
  );
}
