// The graph is written by tools/train-language-model/train.py as model.json; retrain instead of editing it.
import type { io } from "@tensorflow/tfjs-core";
import graph from "./model.json" with { type: "json" };

export const modelJson = graph as io.ModelJSON;
