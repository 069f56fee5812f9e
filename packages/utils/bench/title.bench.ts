// Time for a note's title and preview from its markdown, for a first heading of 1 KB to 1 MB beside a
// plain note (a heading and a paragraph). Prints medians and their ratios against the plain note,
// measured in the same run.
import { afterAll, bench, describe } from "vitest";
import { previewForMd, titleForMd } from "../src/markdown";
import { median } from "./stats.mjs";

const SIZES = [1_000, 20_000, 100_000, 1_000_000];
const notes = [
  { name: "plain note", md: "# Plan for the week\n\nReview the budget with the team." },
  ...SIZES.map((size) => ({ name: `${size.toLocaleString("en")} character heading`, md: `# ${"A".repeat(size)}\n\nbody` })),
];

const samples = new Map<string, number[]>();

afterAll(() => {
  const plain = median(samples.get("plain note") ?? []);
  const lines = ["title and preview, median ms (ratio to the plain note)"];
  for (const { name } of notes) {
    const ms = median(samples.get(name) ?? []);
    lines.push(`  ${name.padEnd(28)} ${ms.toFixed(3).padStart(8)}  x${(ms / plain).toFixed(1)}`);
  }
  console.log(lines.join("\n"));
});

describe("title and preview", () => {
  for (const { name, md } of notes) {
    bench(name, () => {
      const start = performance.now();
      titleForMd(md);
      previewForMd(md);
      samples.set(name, [...(samples.get(name) ?? []), performance.now() - start]);
    }, { time: 500 });
  }
});
