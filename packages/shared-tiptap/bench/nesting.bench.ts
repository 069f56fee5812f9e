// Time to open a note in an editor, from its stored HTML (read as the note binding reads it) to the
// drawn document, for lists nested
// 25 to 10,000 levels deep beside a plain note of as many paragraphs. Prints medians and their ratios.
//
// Baseline measured in the same run: the plain note of the same words, one paragraph per level.
// Notes past the reading bound are flattened before they are parsed, so their rows show what a
// note at the bound costs.
import { Editor } from "@tiptap/core";
import { afterAll, bench, describe } from "vitest";
import { inertExtensions } from "../src/editor.fixture";
import { MAX_NESTING } from "@quendelworth/utils";
import { htmlToDoc } from "../src/serde";
import { median } from "@quendelworth/utils/bench-stats";

const DEPTHS = [25, MAX_NESTING, 50, 100, 200, 400, 1_000, 10_000];

const nested = (depth: number) => `${"<ul><li><p>level</p>".repeat(depth)}${"</li></ul>".repeat(depth)}`;
const plain = (depth: number) => "<p>level</p>".repeat(depth);

const samples = new Map<string, number[]>();
const open = (name: string, html: string) => () => {
  const start = performance.now();
  const editor = new Editor({ element: document.createElement("div"), extensions: inertExtensions(), content: htmlToDoc(html).toJSON() });
  editor.getHTML();
  samples.set(name, [...(samples.get(name) ?? []), performance.now() - start]);
  editor.destroy();
};

afterAll(() => {
  const lines = ["open, median ms (nested / plain)"];
  for (const depth of DEPTHS) {
    const n = median(samples.get(`nested ${depth}`) ?? []);
    const p = median(samples.get(`plain ${depth}`) ?? []);
    lines.push(`  ${String(depth).padStart(6)} levels  ${n.toFixed(1).padStart(8)}  ${p.toFixed(1).padStart(8)}  x${(n / p).toFixed(1)}`);
  }
  console.log(lines.join("\n"));
});

describe("note open", () => {
  for (const depth of DEPTHS) {
    bench(`nested ${depth}`, open(`nested ${depth}`, nested(depth)), { time: 1_000, iterations: 3 });
    bench(`plain ${depth}`, open(`plain ${depth}`, plain(depth)), { time: 1_000, iterations: 3 });
  }
});
