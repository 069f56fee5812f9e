import type { Token } from "marked";

type Inline = Token & { tokens?: Token[]; text?: string };

/** The emphasis markers around an inline token's content, as written. */
const markers = (raw: string): [string, string] => {
  const open = /^[*_~]+/.exec(raw)?.[0] ?? "";
  const close = /[*_~]+$/.exec(raw)?.[0] ?? "";
  return [open, close];
};

/**
 * Inline markdown as the text a person sees: escapes resolved, a link shown as its text, code as its
 * content, a line break as "\n". Emphasis keeps its markers; raw HTML and entities stay as written.
 */
export const inlineText = (tokens: readonly Token[]): string => {
  let out = "";
  for (const token of tokens as Inline[]) {
    switch (token.type) {
      case "escape":
      case "codespan":
        out += token.text ?? "";
        break;
      case "br":
        out += "\n";
        break;
      case "link":
      case "image":
        out += token.tokens ? inlineText(token.tokens) : (token.text ?? "");
        break;
      case "strong":
      case "em":
      case "del": {
        const [open, close] = markers(token.raw);
        out += open + inlineText(token.tokens ?? []) + close;
        break;
      }
      default:
        out += token.tokens ? inlineText(token.tokens) : token.raw;
    }
  }
  return out;
};
