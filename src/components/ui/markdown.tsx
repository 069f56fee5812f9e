import { marked } from "marked";
import { memo, useId, useMemo } from "react";
import ReactMarkdown, { defaultUrlTransform, type Components, type UrlTransform } from "react-markdown";
import remarkBreaks from "remark-breaks";
import remarkGfm from "remark-gfm";
import { remarkSchemeAutolinks } from "@/components/app-markdown/autolinks";
import { MarkdownImage } from "@/components/app-markdown/image";
import { withDefinitions } from "@/components/app-markdown/references";
import { cn } from "@/lib/utils";
import { CodeBlock, CodeBlockCode } from "./code-block";

export type MarkdownProps = {
  children: string;
  id?: string;
  className?: string;
  components?: Partial<Components>;
};

/** The top-level blocks of a markdown text, each its raw source; together they are the text. */
export function parseMarkdownIntoBlocks(markdown: string): string[] {
  return marked.lexer(markdown).map((token) => token.raw);
}

/** The language of a code element's class ("language-xyz"), or null. */
export function languageOfClass(className: string | undefined): string | null {
  return /language-(\w+)/.exec(className ?? "")?.[1] ?? null;
}

type Position = { start?: { line?: number }; end?: { line?: number } } | undefined;

const isInline = (position: Position) => !position?.start || !position.end || position.start.line === position.end.line;

const INITIAL_COMPONENTS: Partial<Components> = {
  img: ({ src, alt, title }) => <MarkdownImage src={src} alt={alt} title={title} />,
  pre: ({ children }) => <>{children}</>,
  code: ({ className, children, node }) => {
    if (isInline(node?.position)) {
      return <span className={cn("rounded-sm bg-primary-foreground px-1 font-mono text-sm", className)}>{children}</span>;
    }
    const language = languageOfClass(className) ?? "plaintext";
    return (
      <CodeBlock className={className}>
        <CodeBlockCode code={String(children ?? "")} language={language} />
      </CodeBlock>
    );
  },
};

const remarkPlugins = [remarkGfm, remarkBreaks, remarkSchemeAutolinks];

// attachments are shown through object addresses (blob:), which the default filter would empty
const urlTransform: UrlTransform = (url, key, node) =>
  key === "src" && node.tagName === "img" && url.startsWith("blob:") ? url : defaultUrlTransform(url);

/** One block; parsed and drawn again only when its text changes. Raw HTML stays text. */
export const MarkdownBlock = memo(
  function MarkdownBlock({ content, components = INITIAL_COMPONENTS }: { content: string; components?: Partial<Components> }) {
    return (
      <ReactMarkdown remarkPlugins={remarkPlugins} components={components} skipHtml={false} urlTransform={urlTransform}>
        {content}
      </ReactMarkdown>
    );
  },
  (prev, next) => prev.content === next.content && prev.components === next.components,
);

function MarkdownComponent({ children, id, className, components }: MarkdownProps) {
  const generatedId = useId();
  const blockId = id ?? generatedId;
  // each block carries the definitions of other blocks that it refers to
  const blocks = useMemo(() => withDefinitions(parseMarkdownIntoBlocks(children)), [children]);
  return (
    <div className={className}>
      {blocks.map((block, index) => (
        <MarkdownBlock key={`${blockId}-block-${index}`} content={block} components={components} />
      ))}
    </div>
  );
}

/** Markdown drawn block by block, so a growing text re-parses only its changed block. */
export const Markdown = memo(MarkdownComponent);
