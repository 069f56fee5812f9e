import { NOTES_HOST } from "@quendelworth/shared-model";
import type { ReactNode } from "react";
import type { Components } from "react-markdown";
import { languageOfClass } from "@/components/ui/markdown";
import { cn } from "@/lib/utils";
import { CodeBlock } from "./code-block";
import { MarkdownImage } from "./image";
import { QuendelObjectLink } from "./object-links";

const textOf = (children: ReactNode): string =>
  (Array.isArray(children) ? children : [children]).filter((part): part is string => typeof part === "string").join("");

/** The application's overrides of the markdown elements `a`, `img`, `pre` and `code`. */
export const quendelMarkdownComponents: Partial<Components> = {
  a: ({ href, title, children }) => {
    if (href?.startsWith(`https://${NOTES_HOST}`)) {
      return (
        <span className="inline-block">
          <QuendelObjectLink href={href}>{children}</QuendelObjectLink>
        </span>
      );
    }
    // unsafe schemes arrive here already emptied by the renderer's address filter
    return (
      <a href={href || undefined} title={title} target="_blank" rel="noopener noreferrer" className="text-purple-600 underline">
        {children}
      </a>
    );
  },
  img: ({ src, alt, title }) => <MarkdownImage src={src} alt={alt} title={title} />,
  pre: ({ children }) => <>{children}</>,
  code: ({ className, children }) => {
    const language = languageOfClass(className);
    if (language) return <CodeBlock language={language} value={textOf(children).replace(/\n$/, "")} />;
    return (
      <code className={cn("not-prose whitespace-normal break-words rounded px-1.5 py-0.5 text-sm", className)}>{children}</code>
    );
  },
};
