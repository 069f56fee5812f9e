import { describe, expect, it } from "vitest";
import { codeToHtml, grammarName } from "./code-highlighter";

describe("the code view's highlighter", () => {
  it.each([
    ["py", "python"],
    ["TypeScript", "typescript"],
    ["arduino", "cpp"],
    ["sh", "shellscript"],
    ["php-template", "php"],
    ["tsx", "tsx"],
    ["plaintext", "text"],
    ["brainfuck", null],
    ["constructor", null],
  ])("names the grammar of %s: %s", (language, name) => {
    expect(grammarName(language)).toBe(name);
  });

  it("highlights an offered language in the one theme, and refuses another language or theme", async () => {
    const html = await codeToHtml("const answer = 42;", "ts", "github-light");
    expect(html).toMatch(/^<pre class="shiki github-light"/);
    expect(html).toContain("answer");
    expect(html).toContain('<span style="color:#D73A49">'); // the theme's keyword colour
    await expect(codeToHtml("x", "brainfuck", "github-light")).rejects.toThrow('no grammar for "brainfuck"');
    await expect(codeToHtml("x", "ts", "dracula")).rejects.toThrow('no theme "dracula"');
  });
});
