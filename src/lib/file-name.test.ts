import { describe, expect, it } from "vitest";
import { fitFileName } from "./file-name";

const bytes = (text: string) => new TextEncoder().encode(text).length;
const family = "\u{1F468}\u200D\u{1F469}\u200D\u{1F467}"; // one character of 18 bytes

describe("fitFileName", () => {
  it.each([
    ["a short name", "note.md", "note.md"],
    ["a name of exactly 255 bytes", `${"a".repeat(252)}.md`, `${"a".repeat(252)}.md`],
    ["a 400-character title", `${"t".repeat(400)}.md`, `${"t".repeat(252)}.md`],
    ["two-byte letters", `${"é".repeat(200)}.pdf`, `${"é".repeat(125)}.pdf`],
    ["three-byte letters", `${"日".repeat(100)}.txt`, `${"日".repeat(83)}.txt`],
    ["a letter with its combining mark", `${"e\u0301".repeat(100)}.md`, `${"e\u0301".repeat(84)}.md`],
    ["emoji sequences", `${family.repeat(20)}.png`, `${family.repeat(13)}.png`],
    ["no extension", "n".repeat(300), "n".repeat(255)],
    ["a dot far from the end", `a.${"b".repeat(300)}`, `a.${"b".repeat(253)}`],
    ["a hidden-file name", `.${"c".repeat(300)}`, `.${"c".repeat(254)}`],
  ])("%s", (_name, given, expected) => {
    const fitted = fitFileName(given);
    expect(fitted).toBe(expected);
    expect(bytes(fitted)).toBeLessThanOrEqual(255);
  });
});
