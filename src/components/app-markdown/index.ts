export { CodeBlock } from "./code-block";
export { quendelMarkdownComponents } from "./components";
export { highlightTheme, quendelTheme } from "./highlight-theme";
export * from "./object-links";
