import type { Json } from "@quendelworth/utils";
import { ChevronRight, type LucideIcon } from "lucide-react";
import { type ReactNode, useState } from "react";
import { CodeBlock } from "@/components/app-markdown";
import { Source, SourceContent, SourceTrigger } from "@/components/app-ai-chat/source";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "@/components/ui/collapsible";
import { cn } from "@/lib/utils";

/** A collapsible row: the call's title, and under it, once opened, its body. */
export function ToolRenderContainer({ title, body }: { title: ReactNode; body: ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <Collapsible open={open} onOpenChange={setOpen}>
      <CollapsibleTrigger className="flex items-center gap-1 text-sm text-muted-foreground hover:text-foreground">
        {title}
        <ChevronRight className={cn("h-3 w-3 transition-transform", open && "rotate-90")} aria-hidden />
      </CollapsibleTrigger>
      <CollapsibleContent className="mt-1 flex flex-col gap-1 rounded-md border bg-muted p-2 text-xs">{body}</CollapsibleContent>
    </Collapsible>
  );
}

export function ToolTitle({ icon: Icon, text }: { icon: LucideIcon; text: string }) {
  return (
    <span className="flex items-center gap-1">
      <Icon className="h-3.5 w-3.5 shrink-0" aria-hidden />
      <span>{text}</span>
    </span>
  );
}

/** A label and a JSON value; a missing value reads "null". */
export function RawToolIODisplay({ title, data }: { title: string; data: Json | null | undefined }) {
  return (
    <div className="flex flex-col gap-1">
      <div>{title}</div>
      <CodeBlock language="json" value={JSON.stringify(data ?? null, null, 2)} />
    </div>
  );
}

/** Text followed by a value in double quotation marks. */
export function QuotedLine({ text, value }: { text: string; value: string }) {
  return (
    <div>
      {text}
      {`"${value}"`}
    </div>
  );
}

/** A web page as a source chip with its favicon and hover card. */
export function ToolSourceChip({ url, title, description }: { url: string; title: string; description: string }) {
  return (
    <Source href={url}>
      <SourceTrigger showFavicon />
      <SourceContent title={title} description={description} />
    </Source>
  );
}

export function SourceChips({ sources }: { sources: { url: string; title: string; description: string }[] }) {
  return (
    <div className="flex flex-wrap gap-1">
      {sources.map((source) => (
        <ToolSourceChip key={source.url} {...source} />
      ))}
    </div>
  );
}

export const firstHighlight = (result: { highlights?: string[] }) => result.highlights?.[0] ?? "";
