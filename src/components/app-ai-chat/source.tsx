import { createContext, type ReactNode, useContext } from "react";
import { HoverCard, HoverCardContent, HoverCardTrigger } from "@/components/ui/hover-card";
import { FAVICON_SERVICE_URL } from "@/env";
import { cn } from "@/lib/utils";

export type SourceContextValue = { href: string; domain: string };

const SourceContext = createContext<SourceContextValue | null>(null);

export function useSourceContext(): SourceContextValue {
  const context = useContext(SourceContext);
  if (!context) throw new Error("Source.* must be used inside <Source>");
  return context;
}

/** The host name of a page address; for text that is no URL, what follows its last "/" (or the text itself). */
export function sourceDomain(href: string): string {
  try {
    return new URL(href).hostname;
  } catch {
    const tail = href.split("/").pop() ?? "";
    return tail === "" ? href : tail;
  }
}

export const displayDomain = (domain: string) => domain.replace("www.", "");

/** The favicon service's address for a page, at 64 pixels. */
export const faviconUrl = (href: string, base: string = FAVICON_SERVICE_URL) =>
  `${base}/s2/favicons?sz=64&domain_url=${encodeURIComponent(href)}`;

const OUTSIDE = { target: "_blank", rel: "noopener noreferrer" } as const;

export function Source({ href, children }: { href: string; children: ReactNode }) {
  return (
    <SourceContext.Provider value={{ href, domain: sourceDomain(href) }}>
      <HoverCard openDelay={150} closeDelay={0}>
        {children}
      </HoverCard>
    </SourceContext.Provider>
  );
}

export function SourceTrigger({ label, showFavicon = false, className }: { label?: string | number; showFavicon?: boolean; className?: string }) {
  const { href, domain } = useSourceContext();
  return (
    <HoverCardTrigger asChild>
      <a
        href={href}
        {...OUTSIDE}
        className={cn(
          "inline-flex h-5 max-w-32 items-center gap-1 overflow-hidden rounded-full bg-muted py-0 text-xs text-muted-foreground no-underline transition-colors duration-150 hover:bg-muted-foreground/30 hover:text-primary",
          showFavicon ? "pl-1 pr-2" : "px-1",
          className,
        )}
      >
        {showFavicon && <img src={faviconUrl(href)} alt="favicon" width={14} height={14} className="size-3.5 rounded-full" />}
        <span className="truncate">{label !== undefined ? label : displayDomain(domain)}</span>
      </a>
    </HoverCardTrigger>
  );
}

export function SourceContent({ title, description, className }: { title: string; description: string; className?: string }) {
  const { href, domain } = useSourceContext();
  return (
    <HoverCardContent className={cn("w-80 p-0 shadow-xs", className)}>
      <a href={href} {...OUTSIDE} className="flex flex-col gap-2 p-3">
        <div className="flex items-center gap-1.5">
          <img src={faviconUrl(href)} alt="favicon" width={16} height={16} className="size-4 rounded-full" />
          <div className="truncate text-sm text-primary">{displayDomain(domain)}</div>
        </div>
        <div className="line-clamp-2 text-sm font-medium">{title}</div>
        <div className="line-clamp-2 text-sm text-muted-foreground">{description}</div>
      </a>
    </HoverCardContent>
  );
}
