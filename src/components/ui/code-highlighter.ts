// The named-theme code highlighter of the kit's code view: its core with the grammars of the
// editor's code blocks (and their usual aliases) and the one theme the app uses, each loaded on
// first use. Other languages are refused, and the view keeps the plain code.
import type { HighlighterCore, LanguageRegistration, ThemeRegistrationAny } from "shiki/core";

type Grammar = () => Promise<{ default: LanguageRegistration[] }>;

// by the highlighter's name; a name of the editor's set that it lacks maps onto the nearest grammar
const GRAMMARS: Record<string, Grammar> = {
  bash: () => import("shiki/langs/bash.mjs"),
  c: () => import("shiki/langs/c.mjs"),
  cpp: () => import("shiki/langs/cpp.mjs"),
  csharp: () => import("shiki/langs/csharp.mjs"),
  css: () => import("shiki/langs/css.mjs"),
  diff: () => import("shiki/langs/diff.mjs"),
  go: () => import("shiki/langs/go.mjs"),
  graphql: () => import("shiki/langs/graphql.mjs"),
  html: () => import("shiki/langs/html.mjs"),
  ini: () => import("shiki/langs/ini.mjs"),
  java: () => import("shiki/langs/java.mjs"),
  javascript: () => import("shiki/langs/javascript.mjs"),
  json: () => import("shiki/langs/json.mjs"),
  jsx: () => import("shiki/langs/jsx.mjs"),
  kotlin: () => import("shiki/langs/kotlin.mjs"),
  less: () => import("shiki/langs/less.mjs"),
  lua: () => import("shiki/langs/lua.mjs"),
  make: () => import("shiki/langs/make.mjs"),
  markdown: () => import("shiki/langs/markdown.mjs"),
  "objective-c": () => import("shiki/langs/objective-c.mjs"),
  perl: () => import("shiki/langs/perl.mjs"),
  php: () => import("shiki/langs/php.mjs"),
  python: () => import("shiki/langs/python.mjs"),
  r: () => import("shiki/langs/r.mjs"),
  ruby: () => import("shiki/langs/ruby.mjs"),
  rust: () => import("shiki/langs/rust.mjs"),
  scss: () => import("shiki/langs/scss.mjs"),
  shellscript: () => import("shiki/langs/shellscript.mjs"),
  sql: () => import("shiki/langs/sql.mjs"),
  swift: () => import("shiki/langs/swift.mjs"),
  tsx: () => import("shiki/langs/tsx.mjs"),
  typescript: () => import("shiki/langs/typescript.mjs"),
  vb: () => import("shiki/langs/vb.mjs"),
  wasm: () => import("shiki/langs/wasm.mjs"),
  xml: () => import("shiki/langs/xml.mjs"),
  yaml: () => import("shiki/langs/yaml.mjs"),
};

const ALIASES: Record<string, string> = {
  arduino: "cpp",
  "c++": "cpp",
  cc: "cpp",
  h: "c",
  hpp: "cpp",
  cs: "csharp",
  "c#": "csharp",
  patch: "diff",
  golang: "go",
  gql: "graphql",
  htm: "html",
  toml: "ini",
  js: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  kt: "kotlin",
  kts: "kotlin",
  makefile: "make",
  mk: "make",
  md: "markdown",
  objectivec: "objective-c",
  objc: "objective-c",
  pl: "perl",
  "php-template": "php",
  py: "python",
  "python-repl": "python",
  pycon: "python",
  rb: "ruby",
  rs: "rust",
  sh: "shellscript",
  shell: "shellscript",
  zsh: "shellscript",
  console: "shellscript",
  ts: "typescript",
  vbnet: "vb",
  svg: "xml",
  yml: "yaml",
};

const PLAIN = new Set(["plaintext", "text", "txt", "plain"]);

/** The highlighter's name of a code block's language, or null when the app offers no grammar for it. */
export function grammarName(language: string): string | null {
  const name = language.trim().toLowerCase();
  if (PLAIN.has(name)) return "text";
  const known = ALIASES[name] ?? name;
  return Object.hasOwn(GRAMMARS, known) ? known : null;
}

const THEMES: Record<string, () => Promise<{ default: ThemeRegistrationAny }>> = {
  "github-light": () => import("shiki/themes/github-light.mjs"),
};

let highlighter: Promise<HighlighterCore> | undefined;
const core = () =>
  (highlighter ??= Promise.all([import("shiki/core"), import("shiki/engine/javascript")]).then(([{ createHighlighterCore }, { createJavaScriptRegexEngine }]) =>
    createHighlighterCore({ themes: [], langs: [], engine: createJavaScriptRegexEngine() }),
  ));

/** The code as highlighted HTML; rejects for a language or theme the app does not offer. */
export async function codeToHtml(code: string, language: string, theme: string): Promise<string> {
  const lang = grammarName(language);
  if (!lang) throw new Error(`no grammar for "${language}"`);
  if (!Object.hasOwn(THEMES, theme)) throw new Error(`no theme "${theme}"`);
  const h = await core();
  if (!h.getLoadedThemes().includes(theme)) await h.loadTheme(THEMES[theme]!());
  if (lang !== "text" && !h.getLoadedLanguages().includes(lang)) await h.loadLanguage(GRAMMARS[lang]!());
  return h.codeToHtml(code, { lang, theme });
}
