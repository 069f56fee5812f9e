import * as tf from "@tensorflow/tfjs-core";
import "@tensorflow/tfjs-backend-cpu";
import { type GraphModel, loadGraphModel } from "@tensorflow/tfjs-converter";
import { parse as parseYaml } from "yaml";
import { bucketCounts, NUM_BUCKETS } from "./features";
import { InMemoryIOHandler } from "./inmemory-io";
import { logger } from "./logging";
import { installSparseMatMul } from "./matmul-kernel";
import { modelJson } from "./model-json";
import { base64ToArrayBuffer } from "./utils";
import { weightsBase64 } from "./weights";

export const MIN_CONTENT_SIZE = 20;
export const MAX_CONTENT_SIZE = 100_000;
export const DEFAULT_THRESHOLD = 0.3;
export const LANGUAGE_THRESHOLDS: Readonly<Record<string, number>> = {
  yaml: 0.6,
  tex: 0.3,
  md: 0.9,
  ini: 0.9,
  sql: 0.1,
  ts: 0.1,
  py: 0.1,
};
export const LANGUAGE_DENY_LIST: readonly string[] = ["md", "ini", "ml"];

/** Probabilities come out of the model as 32-bit floats: within this of a threshold counts as equal. */
const FLOAT32_TOLERANCE = 1e-6;

export type DetectionResult = { language: string; confidence: number };
export type DetectionStatus = "not_initialized" | "initializing" | "ready";

const weightData = base64ToArrayBuffer(weightsBase64);
/** The graph node that holds the bucket counts of each input. */
export const BAG_NODE = "bucket_counts";

let initialization: Promise<void> | undefined;
let model: GraphModel | undefined;

async function loadModel(): Promise<void> {
  logger().info("ML-DPL: Initializing programming language detection");
  if (!(await tf.setBackend("cpu"))) throw new Error("The CPU back end of the model runtime could not start");
  await tf.ready();
  installSparseMatMul();
  logger().info("ML-DPL: model runtime ready on the {backend} back end", { backend: tf.getBackend() });
  model = await loadGraphModel(new InMemoryIOHandler(modelJson, weightData), { strict: true });
  logger().info("ML-DPL: language detection model loaded");
}

/** Starts loading the model on the first call; every call returns that same promise. */
export function init(): Promise<void> {
  initialization ??= loadModel();
  return initialization;
}

export function status(): DetectionStatus {
  if (!initialization) return "not_initialized";
  return model ? "ready" : "initializing";
}

const logTiming = (duration: number, success: boolean) =>
  logger().info({ opKind: "ml-language-detection", duration, success, qw_log_metric: true });

const readsAsYamlCollection = (text: string): boolean => {
  try {
    const value: unknown = parseYaml(text);
    return typeof value === "object" && value !== null;
  } catch {
    return false;
  }
};

/** Passes the checks beyond the probability that some labels need. */
const passesContentChecks = (language: string, text: string): boolean => {
  if (language === "tex") return text.includes("\\");
  if (language === "yaml") return !text.includes("# ") && readsAsYamlCollection(text);
  return true;
};

/** The most likely language of `text`, or null when none is likely enough. Rejects only when the model fails to run. */
export async function detectProgrammingLanguage(text: string): Promise<DetectionResult | null> {
  if (!model) {
    logger().error("Model not loaded");
    return null;
  }
  if (text.length < MIN_CONTENT_SIZE) {
    logger().info("Text too short, skipping language detection", { textLength: text.length });
    return null;
  }
  const input = text.slice(0, MAX_CONTENT_SIZE).replaceAll("\r\n", "\n");

  const started = performance.now();
  // The graph's string path gives the same counts, but it is slow in the web view's engine.
  const bag = tf.tensor2d(bucketCounts(input), [1, NUM_BUCKETS]);
  let outputs: tf.Tensor | tf.Tensor[];
  try {
    outputs = model.execute({ [BAG_NODE]: bag });
  } finally {
    bag.dispose();
  }
  const [probabilitiesTensor, labelsTensor] = Array.isArray(outputs) ? outputs : [outputs];
  let probabilities: ArrayLike<number> | undefined;
  let labels: string[] | undefined;
  try {
    if (probabilitiesTensor && labelsTensor) {
      probabilities = (await probabilitiesTensor.data()) as Float32Array;
      labels = (await labelsTensor.data()) as unknown as string[];
    }
  } finally {
    tf.dispose(outputs);
  }
  const duration = performance.now() - started;
  if (!probabilities || !labels) {
    logger().error("Model output error");
    logTiming(duration, false);
    return null;
  }
  logTiming(duration, true);

  const ranked = Array.from(probabilities, (probability, i) => ({ probability, label: labels[i] ?? "" }))
    .filter((pair) => pair.label !== "")
    .sort((a, b) => b.probability - a.probability);
  const best = ranked[0];
  if (!best || LANGUAGE_DENY_LIST.includes(best.label)) return null;
  const threshold = LANGUAGE_THRESHOLDS[best.label] ?? DEFAULT_THRESHOLD;
  if (!(best.probability > threshold + FLOAT32_TOLERANCE)) return null;
  if (!passesContentChecks(best.label, text)) return null;
  return { confidence: best.probability, language: best.label };
}
