// Round trip of a trivial command through the page <-> native bridge of the real program beside the
// raw script-message-with-reply facility of a minimal WebKitGTK program (built here), both open on one
// private X display. Each run makes 2,000 awaited calls on each side after a warm-up, alternating
// chunks of 200; the page's clock ticks in whole milliseconds, so calls are timed in batches of 20
// and a batch's mean is one sample.
// p50/p95/p99 per run, medians over the runs, and the program's figures as ratios of the raw ones.
import path from "node:path";
import { fileURLToPath } from "node:url";

import { buildMinimal as buildMinimalIn } from "../startup/minimal.mjs";
import { median, percentile, sorted } from "@quendelworth/utils/bench-stats";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const BUILD = path.resolve(REPO, process.env.BUILD || "build");
process.env.QW_APP_BINARY ||= path.join(BUILD, "shell", "quendelworth-notes-test");
const { startDisplay, tempHome, startDriver, launchShell, quitShell, sleep } = await import("../../shell/tests/harness.mjs");

const RUNS = Number(process.env.BENCH_BRIDGE_RUNS || 7);
const PROGRAM = process.env.QW_APP_BINARY;
const CALLS = 2000;
const BATCH = 20;
const WARM_UP = 200;
const CHUNKS = 10;
const SETTLE_MS = 3000; // the page's own start-up traffic is over before the timing starts

const buildMinimal = () => buildMinimalIn(path.join(BUILD, "bridge-bench"));

// The same loop on both sides; `arguments[0]` is the body of the call, which answers a promise.
const LOOP = `
  const [body, calls, batch, warmUp, done] = arguments;
  const call = new Function(body);
  (async () => {
    const first = await call();
    for (let i = 1; i < warmUp; i++) await call();
    const samples = [];
    for (let b = 0; b < calls / batch; b++) {
      const start = performance.now();
      for (let k = 0; k < batch; k++) await call();
      samples.push((performance.now() - start) / batch);
    }
    return { first, samples };
  })().then(done, (e) => done({ error: String(e) }));`;

const PROGRAM_CALL = `return window.__DESKTOP__.core.invoke("plugin:app|version");`;
const RAW_CALL = `return window.webkit.messageHandlers.raw.postMessage('{"id":1,"cmd":"plugin:app|version","args":{}}').then(JSON.parse);`;

async function timeCalls(side, calls, warmUp) {
  const r = await side.driver.wd.executeAsync(LOOP, [side.body, calls, BATCH, warmUp]);
  if (r.error) throw new Error("the timed call failed: " + r.error);
  if (!side.answered(r.first)) throw new Error("the call answered " + JSON.stringify(r.first));
  return r.samples;
}

async function openProgram(env) {
  const home = tempHome();
  const driver = await launchShell(PROGRAM, { ...env, ...home.env });
  const close = async () => {
    await quitShell(driver);
    home.remove();
  };
  return { driver, close, body: PROGRAM_CALL, answered: (v) => typeof v === "string" };
}

async function openRaw(binary, env) {
  const home = tempHome();
  const driver = await startDriver({ ...env, ...home.env, BENCH_AUTOMATION: "1", BENCH_RAW_REPLY: "1" });
  const close = async () => {
    await driver.wd.s("DELETE", "").catch(() => {});
    driver.stop();
    await sleep(300);
    home.remove();
  };
  try {
    await driver.wd.newSession({ "webkitgtk:browserOptions": { binary, args: [] } });
    await driver.wd.waitFor("return document.readyState === 'complete' && !!window.webkit?.messageHandlers?.raw");
  } catch (e) {
    await close();
    throw e;
  }
  return { driver, close, body: RAW_CALL, answered: Array.isArray };
}

// One run: both programs open side by side, their calls timed in alternating chunks, so a change of
// the machine's load falls on both alike.
async function runOnce(minimal, env) {
  const sides = [];
  try {
    sides.push(await openProgram(env));
    sides.push(await openRaw(minimal, env));
    for (const side of sides) await side.driver.wd.s("POST", "/timeouts", { script: 300_000 });
    await sleep(SETTLE_MS);
    const samples = [[], []];
    for (let chunk = 0; chunk < CHUNKS; chunk++) {
      for (const i of chunk % 2 ? [1, 0] : [0, 1]) {
        samples[i].push(...(await timeCalls(sides[i], CALLS / CHUNKS, chunk === 0 ? WARM_UP : 1)));
      }
    }
    return { program: samples[0], raw: samples[1] };
  } finally {
    for (const side of sides) await side.close();
  }
}

const quantile = (s, p) => percentile(s, p * 100);
const QS = [
  ["p50", 0.5],
  ["p95", 0.95],
  ["p99", 0.99],
];

const minimal = buildMinimal();
const x = await startDisplay();
const env = { ...process.env, DISPLAY: x.display, QW_AUTOMATION: "1" };
const runs = { program: [], raw: [] };
try {
  for (let i = 0; i < RUNS; i++) {
    const r = await runOnce(minimal, env);
    runs.program.push(r.program);
    runs.raw.push(r.raw);
  }
} finally {
  x.stop();
}

const perRun = (who, p) => runs[who].map((samples) => quantile(sorted(samples), p));
const figure = (who, p) => median(perRun(who, p));
// the spread of the runs' figures, so a noisy machine shows
const spread = (who, p) => {
  const s = sorted(perRun(who, p));
  return `(runs ${s[0].toFixed(2)}-${s[s.length - 1].toFixed(2)})`;
};
console.log(
  `bridge: round trip of plugin:app|version, ${CALLS} calls a run (means of batches of ${BATCH}), medians of ${RUNS} runs, the two sides alternating; ` +
    `the baseline is a minimal WebKitGTK program's script message handler with reply`,
);
for (const [label, p] of QS) {
  const [mine, raw] = [figure("program", p), figure("raw", p)];
  // the two sides of one run met the same load: the median of the runs' own ratios
  const paired = median(perRun("program", p).map((v, i) => v / perRun("raw", p)[i]));
  console.log(
    `bridge round trip ${label}  ${mine.toFixed(3).padStart(7)} ms ${spread("program", p)}  ` +
      `raw ${raw.toFixed(3).padStart(7)} ms ${spread("raw", p)}  ratio ${(mine / raw).toFixed(2)}  run by run ${paired.toFixed(2)}`,
  );
}
