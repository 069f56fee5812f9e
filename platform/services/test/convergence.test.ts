import { describe, expect, it } from "vitest";
import { convergenceRun } from "./convergence-run.ts";

// The default run: three seeds. QW_CONVERGENCE_SEEDS=200 runs seeds 1..200 instead and
// QW_CONVERGENCE_SEED=17 only seed 17. QW_CONVERGENCE_ACTIONS sets the actions of a run (120).
const { QW_CONVERGENCE_SEED: one, QW_CONVERGENCE_SEEDS: many } = process.env;
const SEEDS = one ? [Number(one)] : many ? Array.from({ length: Number(many) }, (_, i) => i + 1) : [1, 2, 3];
const ACTIONS = Number(process.env.QW_CONVERGENCE_ACTIONS ?? 120);

describe("three members, random actions, disconnects and a killed sync server", () => {
  it.each(SEEDS)("seed %i: replicas converge, nothing acknowledged is lost, relations are whole", async (seed) => {
    const result = await convergenceRun({ seed, actions: ACTIONS });
    if (Object.keys(result.failures).length > 0) {
      console.error(
        [
          `convergence seed ${seed} failed (repeat with QW_CONVERGENCE_SEED=${seed} QW_CONVERGENCE_ACTIONS=${ACTIONS}):`,
          ...Object.entries(result.failures).flatMap(([check, lines]) => [`  ${check}:`, ...lines.slice(0, 20).map((l) => `    ${l}`)]),
          "  actions:",
          ...result.actionLog.map((l) => `    ${l}`),
        ].join("\n"),
      );
    }
    expect(result.failures).toEqual({});
  }, 180_000);
});
