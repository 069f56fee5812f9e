// Round trip of a trivial command through the page <-> native bridge of the real program beside the
// raw script-message-with-reply facility of a minimal WebKitGTK program (built here), alternating runs
// on one private X display. Each run makes 2,000 awaited calls after a warm-up; the page's clock
// ticks in whole milliseconds, so calls are timed in batches of 20 and a batch's mean is one sample.
// p50/p95/p99 per run, medians over the runs, and the program's figures as ratios of the raw ones.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const BUILD = path.resolve(REPO, process.env.BUILD || "build");
process.env.QW_APP_BINARY ||= path.join(BUILD, "shell", "quendelworth-notes-test");
const { startDisplay, tempHome, startDriver, launchShell, quitShell, sleep } = await import("../../shell/tests/harness.mjs");

const RUNS = Number(process.env.BENCH_BRIDGE_RUNS || 5);
const PROGRAM = process.env.QW_APP_BINARY;
const CALLS = 2000;
const BATCH = 20;
const WARM_UP = 200;
const SETTLE_MS = 3000; // the page's own start-up traffic is over before the timing starts

function buildMinimal() {
  const dir = path.join(BUILD, "bridge-bench");
  mkdirSync(dir, { recursive: true });
  const out = path.join(dir, "minimal");
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"]).toString().trim().split(/\s+/);
  execFileSync("cc", ["-O2", "-o", out, path.join(REPO, "bench/startup/minimal.c"), ...flags], { stdio: "inherit" });
  return out;
}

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

async function timeCalls(driver, body) {
  await driver.wd.s("POST", "/timeouts", { script: 300_000 });
  await sleep(SETTLE_MS);
  const r = await driver.wd.executeAsync(LOOP, [body, CALLS, BATCH, WARM_UP]);
  if (r.error) throw new Error("the timed call failed: " + r.error);
  return r;
}

async function runProgram(env) {
  const home = tempHome();
  const driver = await launchShell(PROGRAM, { ...env, ...home.env });
  try {
    const r = await timeCalls(driver, PROGRAM_CALL);
    if (typeof r.first !== "string") throw new Error("plugin:app|version answered " + JSON.stringify(r.first));
    return r.samples;
  } finally {
    await quitShell(driver);
    home.remove();
  }
}

async function runRaw(binary, env) {
  const home = tempHome();
  const driver = await startDriver({ ...env, ...home.env, BENCH_AUTOMATION: "1", BENCH_RAW_REPLY: "1" });
  try {
    await driver.wd.newSession({ "webkitgtk:browserOptions": { binary, args: [] } });
    await driver.wd.waitFor("return document.readyState === 'complete' && !!window.webkit?.messageHandlers?.raw");
    const r = await timeCalls(driver, RAW_CALL);
    if (!Array.isArray(r.first)) throw new Error("the raw handler answered " + JSON.stringify(r.first));
    await driver.wd.s("DELETE", "").catch(() => {});
    return r.samples;
  } finally {
    driver.stop();
    await sleep(300);
    home.remove();
  }
}

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const quantile = (s, p) => s[Math.min(s.length - 1, Math.ceil(p * s.length) - 1)];
const median = (xs) => {
  const s = sorted(xs);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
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
    runs.program.push(await runProgram(env));
    runs.raw.push(await runRaw(minimal, env));
  }
} finally {
  x.stop();
}

const figure = (who, p) => median(runs[who].map((samples) => quantile(sorted(samples), p)));
console.log(
  `bridge: round trip of plugin:app|version, ${CALLS} calls a run (means of batches of ${BATCH}), medians of ${RUNS} alternating runs; ` +
    `the baseline is a minimal WebKitGTK program's script message handler with reply`,
);
for (const [label, p] of QS) {
  const [mine, raw] = [figure("program", p), figure("raw", p)];
  console.log(`bridge round trip ${label}  ${mine.toFixed(3).padStart(7)} ms  raw ${raw.toFixed(3).padStart(7)} ms  ratio ${(mine / raw).toFixed(2)}`);
}
