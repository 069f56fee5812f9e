import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createUpdateStore, UPDATE_CHECK_PERIOD_MS, type UpdaterServices } from "./update-store";

const env = vi.hoisted(() => ({ ENVIRONMENT: "prod" }));
vi.mock("@/env", async (original) => ({
  ...(await original<object>()),
  get ENVIRONMENT() {
    return env.ENVIRONMENT;
  },
}));
const { UpdateStatus } = await import("./update-status");
const storeModule = await import("./update-store");

const MIN = UPDATE_CHECK_PERIOD_MS;

// What one check answers: nothing, a version, a failure text, or no answer until the shell's time-out.
type Answer = null | string | { fail: string } | "timeout";

function fakeShell(answers: Answer[], { downloadMs = 0 } = {}) {
  const calls = { check: 0, download: 0, install: 0, restart: 0 };
  const services: UpdaterServices = {
    check: async ({ timeout }) => {
      const answer = answers[Math.min(calls.check, answers.length - 1)] ?? null;
      calls.check++;
      if (answer === "timeout") {
        await new Promise((r) => setTimeout(r, timeout));
        throw `no answer within ${timeout} ms`;
      }
      if (answer !== null && typeof answer === "object") throw answer.fail;
      return answer === null ? null : { rid: 7, version: answer };
    },
    download: async () => {
      calls.download++;
      if (downloadMs) await new Promise((r) => setTimeout(r, downloadMs));
    },
    install: async () => {
      calls.install++;
    },
    restart: async () => {
      calls.restart++;
      throw new Error("restart failures are not handled");
    },
  };
  return { services, calls };
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  env.ENVIRONMENT = "prod";
});
afterEach(() => {
  vi.useRealTimers();
});

describe("update flow", () => {
  type Step = { after: number; state: string; checks?: number; downloads?: number; error?: string };
  const cases: { name: string; answers: Answer[]; downloadMs?: number; steps: Step[]; neverLeaves?: string }[] = [
    {
      name: "no update: latest, and the timer checks again every five minutes",
      answers: [null],
      steps: [
        { after: 0, state: "latest", checks: 1 },
        { after: MIN - 1, state: "latest", checks: 1 },
        { after: 1, state: "latest", checks: 2 },
      ],
    },
    {
      name: "an update is downloaded and installed once, then waits for the restart",
      answers: ["0.4.79"],
      steps: [{ after: 0, state: "ready_to_restart", checks: 1, downloads: 1 }],
    },
    {
      name: "five minutes after installing, the same update is not fetched again and the button stays",
      answers: ["0.4.79", "0.4.79", null],
      steps: [
        { after: 0, state: "ready_to_restart", downloads: 1 },
        { after: MIN, state: "ready_to_restart", checks: 2, downloads: 1 },
        { after: MIN, state: "ready_to_restart", checks: 3, downloads: 1 },
      ],
      neverLeaves: "ready_to_restart",
    },
    {
      name: "a newer version offered while one waits is installed in its place",
      answers: ["0.4.79", "0.4.80"],
      steps: [
        { after: 0, state: "ready_to_restart", downloads: 1 },
        { after: MIN, state: "ready_to_restart", checks: 2, downloads: 2 },
      ],
    },
    {
      name: "a failing check while an update waits keeps it waiting",
      answers: ["0.4.79", { fail: "network down" }],
      steps: [
        { after: 0, state: "ready_to_restart" },
        { after: MIN, state: "ready_to_restart", checks: 2 },
      ],
      neverLeaves: "ready_to_restart",
    },
    {
      name: "a time-out ends in error, and the next check comes five minutes after the previous tick",
      answers: ["timeout", null],
      steps: [
        { after: 0, state: "checking", checks: 1 },
        { after: 5000, state: "error", error: "no answer within 5000 ms" },
        { after: MIN - 5000 - 1, state: "error", checks: 1 },
        { after: 1, state: "latest", checks: 2 },
      ],
    },
    {
      name: "a failure that is not a text is kept as its JSON text",
      answers: [{ fail: { code: 3 } as unknown as string }],
      steps: [{ after: 0, state: "error", error: '{"code":3}' }],
    },
    {
      name: "a tick during a long download is skipped, so no two downloads overlap",
      answers: ["0.4.79"],
      downloadMs: MIN + 1000,
      steps: [
        { after: MIN, state: "downloading", checks: 1, downloads: 1 },
        { after: 1000, state: "ready_to_restart", checks: 1, downloads: 1 },
      ],
    },
  ];

  it.each(cases)("$name", async ({ answers, downloadMs, steps, neverLeaves }) => {
    const { services, calls } = fakeShell(answers, { downloadMs });
    const store = createUpdateStore(services);
    const seen: string[] = [];
    store.subscribe((s) => seen.push(s.state.state));
    store.getState().init();
    expect(store.getState().state.state).toBe("checking");
    for (const [i, step] of steps.entries()) {
      await advance(step.after);
      const state = store.getState().state;
      expect(state.state, `step ${i}`).toBe(step.state);
      if (step.checks !== undefined) expect(calls.check, `checks at step ${i}`).toBe(step.checks);
      if (step.downloads !== undefined) expect(calls.download, `downloads at step ${i}`).toBe(step.downloads);
      if (step.error !== undefined) expect(state).toEqual({ state: "error", error: step.error });
    }
    if (neverLeaves) expect(seen.slice(seen.indexOf(neverLeaves)).every((s) => s === neverLeaves)).toBe(true);
  });

  it("a second init starts no second timer and no second check", async () => {
    const { services, calls } = fakeShell([null]);
    const store = createUpdateStore(services);
    store.getState().init();
    const timer = store.getState().updateInterval;
    store.getState().init();
    expect(store.getState().updateInterval).toBe(timer);
    await advance(MIN);
    expect(calls.check).toBe(2);
  });

  it("install restarts only when an update is ready", async () => {
    const { services, calls } = fakeShell([null, "0.4.79"]);
    const store = createUpdateStore(services);
    store.getState().init();
    await advance(0);
    store.getState().install();
    expect(calls.restart).toBe(0);
    await advance(MIN);
    expect(store.getState().state.state).toBe("ready_to_restart");
    store.getState().install();
    await advance(0);
    expect(calls.restart).toBe(1);
  });
});

describe("UpdateStatus", () => {
  it.each([
    ["prod", "ready_to_restart", true],
    ["prod", "installing", false],
    ["prod", "error", false],
    ["dev", "ready_to_restart", false],
  ] as const)("in %s with the state %s shows the button: %s", (environment, state, shown) => {
    env.ENVIRONMENT = environment;
    const install = vi.fn();
    storeModule.useUpdateStore.setState({
      state: state === "error" ? { state, error: "x" } : { state },
      install,
    });
    render(<UpdateStatus />);
    const button = screen.queryByRole("button", { name: "Update Ready" });
    expect(button !== null).toBe(shown);
    if (button) {
      fireEvent.click(button);
      expect(install).toHaveBeenCalledTimes(1);
    }
  });
});
