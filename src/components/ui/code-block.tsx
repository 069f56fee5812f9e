import { useEffect, useState } from "react";
import { cn } from "@/lib/utils";

export type CodeBlockProps = React.ComponentProps<"div">;

/** The card frame of a code view. */
export function CodeBlock({ children, className, ...props }: CodeBlockProps) {
  return (
    <div
      className={cn("not-prose flex w-full flex-col overflow-clip border", "rounded-xl border-border bg-card text-card-foreground", className)}
      {...props}
    >
      {children}
    </div>
  );
}

export type CodeBlockCodeProps = {
  code: string;
  language?: string;
  theme?: string;
  className?: string;
} & React.ComponentProps<"div">;

const EMPTY_HTML = "<pre><code></code></pre>";

/** Code highlighted by the named-theme highlighter; the plain code until (or unless) that is ready. */
export function CodeBlockCode({ code, language = "tsx", theme = "github-light", className, ...props }: CodeBlockCodeProps) {
  const [html, setHtml] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    setHtml(null);
    if (!code) {
      setHtml(EMPTY_HTML);
      return;
    }
    import("./code-highlighter")
      .then(({ codeToHtml }) => codeToHtml(code, language, theme))
      .then((highlighted) => {
        if (current) setHtml(highlighted);
      })
      .catch(() => {
        // an unknown language keeps the plain code
      });
    return () => {
      current = false;
    };
  }, [code, language, theme]);

  const classNames = cn("w-full overflow-x-auto text-[13px] [&>pre]:px-4 [&>pre]:py-4", className);

  // the highlighter escapes the code it is given; its markup holds only its own spans and styles
  return html ? (
    <div className={classNames} dangerouslySetInnerHTML={{ __html: html }} {...props} />
  ) : (
    <div className={classNames} {...props}>
      <pre>
        <code>{code}</code>
      </pre>
    </div>
  );
}
