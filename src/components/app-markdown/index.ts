export { CodeBlock } from "./code-block";
export { quendelMarkdownComponents } from "./components";
export { highlightTheme, quendelTheme } from "@/components/highlight-theme";
export * from "./object-links";
