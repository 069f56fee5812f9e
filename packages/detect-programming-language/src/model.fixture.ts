// Test fixture: the packaged graph with weights a test chooses.
import * as tf from "@tensorflow/tfjs-core";
import "@tensorflow/tfjs-backend-cpu";
import { modelJson } from "./model-json";
import { base64ToArrayBuffer } from "./utils";
import { weightsBase64 } from "./weights";

export type ModelFiles = { json: tf.io.ModelJSON; weights: ArrayBuffer };

export const LABELS = (
  "asm bat c cs cpp clj cmake cbl coffee css csv dart dm dockerfile ex erl f90 go groovy hs html ini java js json " +
  "jl kt lisp lua makefile md matlab mm ml pas pm php ps1 prolog py r rb rs scala sh sql swift tex toml ts v vba xml yaml"
).split(" ");

const LEARNED = /^(embedding|dense\d\/|wide\/kernel)/;

/**
 * The packaged graph with every learned weight zero and the wide part's bias set to `logits`
 * (labels not named get `rest`), stored unquantised: for any input its probabilities are
 * exactly softmax(logits).
 */
export async function modelWithLogits(logits: Record<string, number>, rest = -100): Promise<ModelFiles> {
  const specs = modelJson.weightsManifest.flatMap((group) => group.weights);
  const decoded = tf.io.decodeWeights(base64ToArrayBuffer(weightsBase64), specs);
  const tensors = specs.map((spec) => {
    const original = decoded[spec.name]!;
    let tensor = original;
    if (spec.name === "wide/bias") tensor = tf.tensor1d(LABELS.map((label) => logits[label] ?? rest));
    else if (LEARNED.test(spec.name)) tensor = tf.zerosLike(original);
    return { name: spec.name, tensor };
  });
  const { data, specs: plainSpecs } = await tf.io.encodeWeights(tensors);
  return {
    json: { ...modelJson, weightsManifest: [{ paths: ["weights.bin"], weights: plainSpecs }] },
    weights: data,
  };
}

/** Logits whose softmax gives each named label the stated probability (the rest share nothing). */
export const probabilities = (p: Record<string, number>): Record<string, number> =>
  Object.fromEntries(Object.entries(p).map(([label, value]) => [label, Math.log(value)]));
