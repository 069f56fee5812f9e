// Top-1 of detectProgrammingLanguage, as the app calls it, on the evaluation snippets written by
// tools/train-language-model/evaluate.py: the share of each label's snippets that would become a
// code block of that label, and what the others became.
//   npx tsx bench/evaluate.ts [snippets.json]
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { configure } from "@logtape/logtape";
import * as tf from "@tensorflow/tfjs-core";
import { loadGraphModel } from "@tensorflow/tfjs-converter";
import { BAG_NODE, DEFAULT_THRESHOLD, LANGUAGE_THRESHOLDS } from "../src/detect";
import { bucketCounts, NUM_BUCKETS } from "../src/features";
import { detectProgrammingLanguage, init } from "../src/index";
import { InMemoryIOHandler } from "../src/inmemory-io";
import { modelJson } from "../src/model-json";
import { base64ToArrayBuffer } from "../src/utils";
import { weightsBase64 } from "../src/weights";

type Snippet = { label: string; project: string; text: string };

const file = resolve(process.argv[2] ?? "../../build-paste/language-evaluation.json");
if (!existsSync(file)) {
  console.log(`evaluation: no snippets at ${file}; write them with /usr/bin/python3 tools/train-language-model/evaluate.py`);
  process.exit(1);
}
const snippets = JSON.parse(readFileSync(file, "utf8")) as Snippet[];
await configure({ sinks: {}, loggers: [{ category: ["logtape", "meta"], sinks: [], lowestLevel: "fatal" }] });
await init();
const graph = await loadGraphModel(new InMemoryIOHandler(modelJson, base64ToArrayBuffer(weightsBase64)));

/** The model's own best label and its probability, before the package's rules. */
async function best(text: string): Promise<{ label: string; probability: number }> {
  const bag = tf.tensor2d(bucketCounts(text.replaceAll("\r\n", "\n")), [1, NUM_BUCKETS]);
  const [probabilities, labels] = graph.execute({ [BAG_NODE]: bag }) as tf.Tensor[];
  const p = (await probabilities!.data()) as Float32Array;
  const names = (await labels!.data()) as unknown as string[];
  tf.dispose([bag, probabilities!, labels!]);
  let top = 0;
  for (let i = 1; i < p.length; i++) if (p[i]! > p[top]!) top = i;
  return { label: names[top]!, probability: p[top]! };
}

// Why a snippet whose label the model ranks first still gets no block of it.
const refused = { threshold: 0, "content check": 0 };

type Tally = { total: number; right: number; became: Map<string, number>; refusedRight?: number };
const byLabel = new Map<string, Tally>();
for (const { label, text } of snippets) {
  const entry: Tally = byLabel.get(label) ?? { total: 0, right: 0, became: new Map() };
  byLabel.set(label, entry);
  const language = (await detectProgrammingLanguage(text))?.language ?? "no block";
  if (language === "no block") {
    const top = await best(text);
    if (top.label === label) {
      refused[top.probability > (LANGUAGE_THRESHOLDS[label] ?? DEFAULT_THRESHOLD) ? "content check" : "threshold"]++;
      entry.refusedRight = (entry.refusedRight ?? 0) + 1;
    }
  }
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
  const refusedNote = entry.refusedRight ? ` (${entry.refusedRight} of the "no block" ranked ${label} first)` : "";
  console.log(`${label.padEnd(10)} ${String(entry.total).padStart(4)} ${((100 * entry.right) / entry.total).toFixed(1).padStart(6)}%  ${misses}${refusedNote}`);
}
console.log(`ranked first but refused: ${refused.threshold} by the label's threshold, ${refused["content check"]} by the tex or yaml check`);
console.log(`overall: ${((100 * right) / total).toFixed(1)}% of ${total} snippets become a code block of their language`);
