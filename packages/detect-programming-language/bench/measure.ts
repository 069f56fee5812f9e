// Detection time beside the model runtime's own time for a graph of the same shape with zero
// weights fed the same way (bucket counts computed in plain code), all measured in the same run,
// interleaved; also the zero-weight graph run from the text through its own string path, the way
// detection ran before. Runs in Node and in a browser page.
import * as tf from "@tensorflow/tfjs-core";
import { loadGraphModel } from "@tensorflow/tfjs-converter";
import { BAG_NODE } from "../src/detect";
import { bucketCounts, NUM_BUCKETS } from "../src/features";
import { detectProgrammingLanguage, init } from "../src/index";
import { InMemoryIOHandler } from "../src/inmemory-io";
import { modelWithLogits } from "../src/model.fixture";
import type { Figures } from "./report";
import { percentile } from "@quendelworth/utils/bench-stats";

const CODE = `import os
from dataclasses import dataclass


@dataclass
class Entry:
    path: str
    size: int


def scan(folder):
    """Every file below folder with its size."""
    for root, _dirs, names in os.walk(folder):
        for name in names:
            full = os.path.join(root, name)
            yield Entry(full, os.path.getsize(full))

`;



export async function measure(runs = 100): Promise<Figures[]> {
  const zero = await modelWithLogits({});
  let started = performance.now();
  await init();
  const load = performance.now() - started;
  started = performance.now();
  const baseline = await loadGraphModel(new InMemoryIOHandler(zero.json, zero.weights));
  const baseLoad = performance.now() - started;

  const runBaseline = async (text: string, throughStrings = false) => {
    const input = throughStrings ? tf.tensor([text], [1], "string") : tf.tensor2d(bucketCounts(text), [1, NUM_BUCKETS]);
    const outputs = baseline.execute(throughStrings ? input : { [BAG_NODE]: input }) as tf.Tensor[];
    await outputs[0]!.data();
    await outputs[1]!.data();
    tf.dispose([input, ...outputs]);
  };

  const figures: Figures[] = [{ name: "model load", p50: load, p95: load, baseP50: baseLoad, baseP95: baseLoad }];
  for (const size of [2_000, 20_000]) {
    const text = CODE.repeat(Math.ceil(size / CODE.length)).slice(0, size);
    for (let i = 0; i < 5; i++) {
      await detectProgrammingLanguage(text);
      await runBaseline(text);
      await runBaseline(text, true);
    }
    const own: number[] = [];
    const base: number[] = [];
    const strings: number[] = [];
    for (let i = 0; i < runs; i++) {
      let t = performance.now();
      await detectProgrammingLanguage(text);
      own.push(performance.now() - t);
      t = performance.now();
      await runBaseline(text);
      base.push(performance.now() - t);
      t = performance.now();
      await runBaseline(text, true);
      strings.push(performance.now() - t);
    }
    figures.push({
      name: `detect ${size / 1000} KB`,
      p50: percentile(own, 50),
      p95: percentile(own, 95),
      baseP50: percentile(base, 50),
      baseP95: percentile(base, 95),
    });
    figures.push({
      name: `zero-weight graph through its string path ${size / 1000} KB`,
      p50: percentile(strings, 50),
      p95: percentile(strings, 95),
      baseP50: percentile(base, 50),
      baseP95: percentile(base, 95),
    });
  }
  return figures;
}
