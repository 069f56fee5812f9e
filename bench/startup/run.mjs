// Start-up of the real program beside a minimal WebKitGTK program (built here), alternating runs on
// one private X display with a local cloud: time from process start to the first paint and to an
// interactive sign-in e-mail field; signed in (a person signed up once, the same home every run), to
// the note's text in the editor; and the memory (PSS) of all processes after 10 s idle.
// Medians, and the program's figure as a ratio of the minimal program's first paint / memory.
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { buildMinimal as buildMinimalIn } from "./minimal.mjs";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const BUILD = path.resolve(REPO, process.env.BUILD || "build");
process.env.QW_APP_BINARY ||= path.join(BUILD, "shell", "quendelworth-notes-test");
const { startDisplay, tempHome, startDriver, launchShell, quitShell, sleep } = await import("../../shell/tests/harness.mjs");
const { builtValues, startBuiltCloud } = await import("../../shell/tests/local-cloud.mjs");
const { signUp } = await import("../../shell/tests/signed-in.mjs");

const RUNS = Number(process.env.BENCH_STARTUP_RUNS || 7);
// Another build of the program (say, of an earlier commit) to run alternating with this one.
const COMPARE = process.env.BENCH_STARTUP_COMPARE || "";
const IDLE_MS = 10_000;
const PROGRAM = process.env.QW_APP_BINARY;

const buildMinimal = () => buildMinimalIn(path.join(BUILD, "startup-bench"));

// ---- processes ----

const HZ = 100; // USER_HZ on Linux

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return -1;
  }
}

function descendants(root) {
  const all = readdirSync("/proc").filter((d) => /^\d+$/.test(d)).map(Number);
  const found = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const pid of all) if (!found.has(pid) && found.has(parentOf(pid))) found.add(pid), (grew = true);
  }
  return [...found];
}

/** The epoch time (ms) at which `pid` started, to the clock tick. */
function startedAt(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const ticks = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]);
  const uptime = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  return Date.now() - (uptime - ticks / HZ) * 1000;
}

function pssMiB(root) {
  let kib = 0;
  for (const pid of descendants(root)) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (m) kib += Number(m[1]);
    } catch {
      // ended meanwhile
    }
  }
  return kib / 1024;
}

// ---- one run ----

// What a run waits for: a page condition, the first frame in which it holds is the run's second figure.
const SIGN_IN_FIELD = `const el = document.querySelector('input[type="email"]'); return !!el && !el.disabled && el.offsetParent !== null;`;
const NOTE_TEXT = `return !!document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent.includes("Welcome to Notes - quendelworth");`;

// Resolves in the page with the epoch times of the first paint and, when `until` is a condition,
// of the first frame in which it holds.
const PAGE_TIMES = `
  const [until, done] = [arguments[0], arguments[arguments.length - 1]];
  const origin = performance.timeOrigin;
  const paint = () => {
    const e = performance.getEntriesByType("paint");
    return (e.find((p) => p.name === "first-contentful-paint") ?? e[0])?.startTime;
  };
  const ready = until ? new Function(until) : () => false;
  let fieldAt = until ? undefined : null;
  const tick = () => {
    if (fieldAt === undefined && ready()) fieldAt = origin + performance.now();
    const p = paint();
    if (p !== undefined && fieldAt !== undefined) done({ paint: origin + p, field: fieldAt, href: location.href });
    else requestAnimationFrame(tick);
  };
  tick();`;

/** One start of `binary`; `keep` is a home that outlives the run (signed in), else a fresh one. */
async function runOnce(binary, until, env, keep) {
  const home = keep ?? tempHome();
  const driver = await startDriver({ ...env, ...home.env });
  try {
    await driver.wd.newSession({ "webkitgtk:browserOptions": { binary, args: [] } });
    const [pid] = descendants(driver.driver.pid).filter((p) => {
      try {
        return readFileSync(`/proc/${p}/cmdline`, "utf8").split("\0")[0] === binary;
      } catch {
        return false;
      }
    });
    if (!pid) throw new Error("no process of " + binary);
    const start = startedAt(pid);
    await driver.wd.waitFor("return document.readyState !== 'loading' && location.href !== 'about:blank'", 30000);
    const t = await driver.wd.executeAsync(PAGE_TIMES, [until]);
    await sleep(IDLE_MS);
    const pss = pssMiB(pid);
    // a kept home's program ends the way "Shutdown" does, so its stores are whole for the next run
    if (keep) await quitShell(driver).catch(() => {});
    await driver.wd.s("DELETE", "").catch(() => {});
    for (const p of descendants(pid).reverse()) {
      try {
        process.kill(p, "SIGKILL");
      } catch {
        // already gone
      }
    }
    return { paint: t.paint - start, field: t.field === null ? null : t.field - start, pss };
  } finally {
    driver.stop();
    await sleep(300);
    if (!keep) home.remove();
  }
}

/** A home in which a person has signed up and the welcome note is open; the program has ended. */
async function signedInHome(env, values, cloud) {
  const home = tempHome();
  const driver = await launchShell(PROGRAM, { ...env, ...home.env });
  const skip = await signUp({ driver, values, cloud }, "bench-startup@example.com");
  if (skip) throw new Error(skip);
  await driver.wd.waitFor(NOTE_TEXT, 60000);
  await sleep(3000); // the new workspace reaches the sync server
  await quitShell(driver);
  await sleep(500);
  return home;
}

// ---- main ----

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const found = builtValues();
if (found.missing) {
  console.error(`startup bench: ${found.missing} is missing (run \`make web\` first)`);
  process.exit(1);
}
const minimal = buildMinimal();
const x = await startDisplay();
const cloudHome = tempHome();
process.env.QW_AUTH_TEST_OUTBOX = "1"; // the cloud keeps sent sign-in codes for the one sign-up
const cloud = await startBuiltCloud(path.join(cloudHome.root, "cloud"), found.values);
const env = {
  ...process.env,
  DISPLAY: x.display,
  QW_AUTOMATION: "1",
  BENCH_AUTOMATION: "1",
  QW_TRUSTED_CERT: cloud.certFile,
  QW_TRUSTED_CERT_HOST: "localhost",
};
const results = { program: [], minimal: [], signedIn: [], compare: [], compareSignedIn: [] };
let signedIn;
try {
  signedIn = await signedInHome(env, found.values, cloud);
  for (let i = 0; i < RUNS; i++) {
    results.program.push(await runOnce(PROGRAM, SIGN_IN_FIELD, env));
    results.minimal.push(await runOnce(minimal, null, env));
    results.signedIn.push(await runOnce(PROGRAM, NOTE_TEXT, env, signedIn));
    if (COMPARE) {
      results.compare.push(await runOnce(COMPARE, SIGN_IN_FIELD, env));
      results.compareSignedIn.push(await runOnce(COMPARE, NOTE_TEXT, env, signedIn));
    }
  }
} finally {
  await cloud.stop();
  x.stop();
  cloudHome.remove();
  signedIn?.remove();
}

const m = (who, key) => median(results[who].map((r) => r[key]));
const base = { paint: m("minimal", "paint"), pss: m("minimal", "pss") };
const row = (label, value, unit, baseline) =>
  console.log(`startup ${label.padEnd(44)} ${value.toFixed(0).padStart(6)} ${unit}  minimal ${baseline.toFixed(0).padStart(6)} ${unit}  ratio ${(value / baseline).toFixed(2)}`);
console.log(`startup: medians of ${RUNS} alternating runs; the baseline is a minimal WebKitGTK program's first paint / memory`);
row("start -> first paint", m("program", "paint"), "ms", base.paint);
row("start -> sign-in e-mail field interactive", m("program", "field"), "ms", base.paint);
row("memory (PSS, all processes), sign-in page idle 10 s", m("program", "pss"), "MiB", base.pss);
row("signed in: start -> the note's text in the editor", m("signedIn", "field"), "ms", base.paint);
row("memory (PSS, all processes), signed in, note open", m("signedIn", "pss"), "MiB", base.pss);
if (COMPARE) {
  console.log(`startup: ${COMPARE} in the same runs, and this program as a ratio of it`);
  const vs = (label, who, key, unit, baseline) => {
    const [mine, theirs] = [m(who[0], key), m(who[1], key)];
    console.log(`startup ${label.padEnd(44)} ${theirs.toFixed(0).padStart(6)} ${unit}  ratio to minimal ${(theirs / baseline).toFixed(2)}  this / that ${(mine / theirs).toFixed(2)}`);
  };
  vs("start -> first paint", ["program", "compare"], "paint", "ms", base.paint);
  vs("start -> sign-in e-mail field interactive", ["program", "compare"], "field", "ms", base.paint);
  vs("memory (PSS, all processes), sign-in page idle 10 s", ["program", "compare"], "pss", "MiB", base.pss);
  vs("signed in: start -> the note's text in the editor", ["signedIn", "compareSignedIn"], "field", "ms", base.paint);
  vs("memory (PSS, all processes), signed in, note open", ["signedIn", "compareSignedIn"], "pss", "MiB", base.pss);
}
