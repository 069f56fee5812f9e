import { Lexer } from "marked";

/**
 * The top-level markdown blocks of a text that grows at its end, as `parseMarkdownIntoBlocks` gives them,
 * without lexing the whole text on every write: the blocks before the last two are kept and only the rest
 * is lexed again. A block ends where the line after it says so, and the last two blocks hold every line that
 * writing on can change; a block whose lexing depends on the one before it (after a paragraph, text or link
 * definition) is lexed again together with that one.
 */

type Block = { raw: string; type: string };

const CARRIAGE_RETURN = /\r\n|\r/g;
/** Blocks the lexer may extend with, or judge by, the block that follows them. */
const JUDGES_NEXT = new Set(["paragraph", "text", "def"]);
/** Blocks lexed again from the end, not counting blank lines. */
const RELEXED = 2;

const lexBlocks = (text: string): Block[] => new Lexer().blockTokens(text, []).map((token) => ({ raw: token.raw, type: token.type }));

export class GrowingBlocks {
  private text = "";
  private blocks: Block[] = [];
  /** Where each block starts in the text. */
  private starts: number[] = [];
  private raws: string[] = [];
  /** The blocks' raw texts make up the whole text, so a block's start is its place in the text. */
  private exact = true;

  /** The blocks of `input`. */
  update(input: string): string[] {
    const text = input.replace(CARRIAGE_RETURN, "\n");
    if (text === this.text && this.blocks.length > 0) return this.raws;
    let keep = 0;
    if (this.exact && text.startsWith(this.text)) {
      let kept = this.blocks.length;
      for (let counted = 0; kept > 0 && counted < RELEXED; ) if (this.blocks[--kept]!.type !== "space") counted++;
      while (kept > 0 && JUDGES_NEXT.has(this.blocks[kept - 1]!.type)) kept--;
      keep = kept;
    }
    const from = keep < this.blocks.length ? this.starts[keep]! : this.text.length;
    const rest = text.slice(keep === 0 ? 0 : from);
    const tail = lexBlocks(rest);
    const blocks = this.blocks.slice(0, keep).concat(tail);
    const starts = this.starts.slice(0, keep);
    let at = keep === 0 ? 0 : from;
    for (const block of tail) {
      starts.push(at);
      at += block.raw.length;
    }
    this.exact = at === text.length && tail.map((block) => block.raw).join("") === rest;
    this.text = text;
    this.blocks = blocks;
    this.starts = starts;
    this.raws = blocks.map((block) => block.raw);
    return this.raws;
  }
}
