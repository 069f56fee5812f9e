// Time for a note's markdown from its HTML, for shapes a writer can repeat without end (lists in a
// row, emphasis nested in emphasis, emphasis inside words) beside a plain note of as many
// paragraphs. Prints medians and their ratios against the plain note, measured in the same run.
import { afterAll, bench, describe } from "vitest";
import { htmlToMd } from "../src/markdown";
import { median } from "./stats.mjs";

const COUNT = 5_000;
const notes = [
  { name: "plain note", html: "<p>word word</p>".repeat(COUNT) },
  { name: "lists in a row", html: "<ul><li><p>word word</p></li></ul>".repeat(COUNT) },
  { name: "emphasis inside words", html: `<p>${"a<em>b</em>c ".repeat(COUNT)}</p>` },
  { name: "nested emphasis, 500 deep", html: `<p>${"<strong><em>x".repeat(250)}${"</em></strong>".repeat(250)}</p>` },
];

const samples = new Map<string, number[]>();

afterAll(() => {
  const plain = median(samples.get("plain note") ?? []);
  const lines = [`markdown of ${COUNT.toLocaleString("en")} blocks, median ms (ratio to the plain note)`];
  for (const { name } of notes) {
    const ms = median(samples.get(name) ?? []);
    lines.push(`  ${name.padEnd(28)} ${ms.toFixed(1).padStart(8)}  x${(ms / plain).toFixed(1)}`);
  }
  console.log(lines.join("\n"));
});

describe("markdown export", () => {
  for (const { name, html } of notes) {
    bench(name, () => {
      const start = performance.now();
      htmlToMd(html);
      samples.set(name, [...(samples.get(name) ?? []), performance.now() - start]);
    }, { time: 1_000 });
  }
});
