// Top-1 of detectProgrammingLanguage, as the app calls it, on the evaluation snippets written by
// tools/train-language-model/evaluate.py: the share of each label's snippets that would become a
// code block of that label, and what the others became.
//   npx tsx bench/evaluate.ts [snippets.json]
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { configure } from "@logtape/logtape";
import { detectProgrammingLanguage, init } from "../src/index";

type Snippet = { label: string; project: string; text: string };

const file = resolve(process.argv[2] ?? "../../build-paste/language-evaluation.json");
const snippets = JSON.parse(readFileSync(file, "utf8")) as Snippet[];
await configure({ sinks: {}, loggers: [{ category: ["logtape", "meta"], sinks: [], lowestLevel: "fatal" }] });
await init();

const byLabel = new Map<string, { total: number; right: number; became: Map<string, number> }>();
for (const { label, text } of snippets) {
  const entry = byLabel.get(label) ?? { total: 0, right: 0, became: new Map() };
  byLabel.set(label, entry);
  const language = (await detectProgrammingLanguage(text))?.language ?? "no block";
  entry.total++;
  if (language === label) entry.right++;
  else entry.became.set(language, (entry.became.get(language) ?? 0) + 1);
}
let total = 0;
let right = 0;
for (const [label, entry] of [...byLabel].sort(([a], [b]) => a.localeCompare(b))) {
  total += entry.total;
  right += entry.right;
  const misses = [...entry.became].sort((a, b) => b[1] - a[1]).map(([as, n]) => `${as} ${n}`).join(", ");
  console.log(`${label.padEnd(10)} ${String(entry.total).padStart(4)} ${((100 * entry.right) / entry.total).toFixed(1).padStart(6)}%  ${misses}`);
}
console.log(`overall: ${((100 * right) / total).toFixed(1)}% of ${total} snippets become a code block of their language`);
