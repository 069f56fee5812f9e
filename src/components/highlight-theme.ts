import type { CSSProperties } from "react";

const color = (c: string): CSSProperties => ({ color: c });

/** Inline styles of the code highlighter's token classes. */
export const quendelTheme: Record<string, CSSProperties> = {
  hljs: { display: "block", overflowX: "auto", padding: "0.4em", color: "#e6e6e6", background: "#14121a" },
  "hljs-comment": { color: "#8a7f99", fontStyle: "italic" },
  "hljs-quote": { color: "#8a7f99", fontStyle: "italic" },
  "hljs-doctag": color("#c678dd"),
  "hljs-keyword": color("#b14adb"),
  "hljs-formula": color("#b14adb"),
  "hljs-built_in": color("#b14adb"),
  "hljs-section": color("#ff79c6"),
  "hljs-name": color("#ff79c6"),
  "hljs-selector-tag": color("#ff79c6"),
  "hljs-subst": color("#ff79c6"),
  "hljs-attr": color("#ff79c6"),
  "hljs-variable": color("#ff79c6"),
  "hljs-template-variable": color("#ff79c6"),
  "hljs-deletion": color("#ff5555"),
  "hljs-literal": color("#8be9fd"),
  "hljs-symbol": color("#8be9fd"),
  "hljs-bullet": color("#8be9fd"),
  "hljs-link": { color: "#8be9fd", textDecoration: "underline" },
  "hljs-string": color("#a2c6ff"),
  "hljs-regexp": color("#a2c6ff"),
  "hljs-addition": color("#a2c6ff"),
  "hljs-attribute": color("#a2c6ff"),
  "hljs-meta-string": color("#a2c6ff"),
  "hljs-class .hljs-title": color("#4d7eff"),
  "hljs-type": color("#4d7eff"),
  "hljs-selector-class": color("#4d7eff"),
  "hljs-selector-attr": color("#4d7eff"),
  "hljs-selector-pseudo": color("#4d7eff"),
  "hljs-selector-id": color("#4d7eff"),
  "hljs-title": color("#4d7eff"),
  "hljs-number": color("#bd93f9"),
  "hljs-meta": color("#8a7f99"),
  "hljs-emphasis": { fontStyle: "italic" },
  "hljs-strong": { fontWeight: "bold" },
};

export const highlightTheme = quendelTheme;
