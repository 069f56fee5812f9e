import type { Element, ElementContent, Root } from "hast";
import type { CSSProperties, ReactNode } from "react";
import { useMemo } from "react";
import { CopyTextButton } from "@/components/copy-text-button";
import { lowlight } from "@/lib/lowlight";
import { highlightTheme } from "@/components/highlight-theme";

const classesOf = (node: Element): string[] => {
  const className: unknown = node.properties?.className;
  if (Array.isArray(className)) return className.map(String);
  return typeof className === "string" ? className.split(" ") : [];
};

const styleFor = (classes: string[], parents: string[]): CSSProperties => {
  const style: CSSProperties = {};
  for (const c of classes) {
    Object.assign(style, highlightTheme[c]);
    for (const parent of parents) Object.assign(style, highlightTheme[`${parent} .${c}`]);
  }
  return style;
};

const renderTokens = (nodes: ElementContent[], parents: string[], keyPrefix: string): ReactNode[] =>
  nodes.map((node, index) => {
    const key = `${keyPrefix}${index}`;
    if (node.type === "text") return node.value;
    if (node.type !== "element") return null;
    const classes = classesOf(node);
    return (
      <span key={key} className={classes.join(" ")} style={styleFor(classes, parents)}>
        {renderTokens(node.children, [...parents, ...classes], `${key}-`)}
      </span>
    );
  });

const highlight = (language: string, value: string): Root | null => {
  try {
    if (lowlight.registered(language)) return lowlight.highlight(language, value);
    // no grammar found anything to mark: the tree is empty, and the text is shown plain
    const detected = lowlight.highlightAuto(value);
    return detected.data?.language ? detected : null;
  } catch {
    return null;
  }
};

/** A highlighted code box with its language and a copy button. */
export function CodeBlock({ language, value }: { language: string; value: string }) {
  const tree = useMemo(() => highlight(language, value), [language, value]);
  return (
    <div className="relative w-full rounded-md border bg-black/10">
      <div className="flex items-center justify-between px-3 py-1">
        <span className="truncate text-xs text-muted-foreground">{language}</span>
        <CopyTextButton text={value} description="Copy code" />
      </div>
      <div className="overflow-x-auto">
        <pre className="not-prose text-xs" style={{ ...highlightTheme.hljs, padding: "1rem", margin: 0 }}>
          <code>{tree ? renderTokens(tree.children as ElementContent[], [], "t") : value}</code>
        </pre>
      </div>
    </div>
  );
}
