// Start-up of the real program beside a minimal WebKitGTK program (built here), alternating runs on
// one private X display with a local cloud: time from process start to the first paint and to an
// interactive sign-in e-mail field, and the memory (PSS) of all processes after 10 s idle.
// Medians, and the program's figure as a ratio of the minimal program's first paint / memory.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const BUILD = path.resolve(REPO, process.env.BUILD || "build");
process.env.QW_APP_BINARY ||= path.join(BUILD, "shell", "quendelworth-notes-test");
const { startDisplay, tempHome, startDriver, sleep } = await import("../../shell/tests/harness.mjs");
const { builtValues, startBuiltCloud } = await import("../../shell/tests/local-cloud.mjs");

const RUNS = Number(process.env.BENCH_STARTUP_RUNS || 7);
const IDLE_MS = 10_000;
const PROGRAM = process.env.QW_APP_BINARY;

function buildMinimal() {
  const dir = path.join(BUILD, "startup-bench");
  mkdirSync(dir, { recursive: true });
  const out = path.join(dir, "minimal");
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"]).toString().trim().split(/\s+/);
  execFileSync("cc", ["-O2", "-o", out, path.join(REPO, "bench/startup/minimal.c"), ...flags], { stdio: "inherit" });
  return out;
}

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

// Resolves in the page with the epoch times of the first paint and, when `field` names a selector,
// of the first frame in which that field is shown and enabled.
const PAGE_TIMES = `
  const [field, done] = [arguments[0], arguments[arguments.length - 1]];
  const origin = performance.timeOrigin;
  const paint = () => {
    const e = performance.getEntriesByType("paint");
    return (e.find((p) => p.name === "first-contentful-paint") ?? e[0])?.startTime;
  };
  const ready = () => { const el = field && document.querySelector(field); return el && !el.disabled && el.offsetParent !== null; };
  let fieldAt = field ? undefined : null;
  const tick = () => {
    if (fieldAt === undefined && ready()) fieldAt = origin + performance.now();
    const p = paint();
    if (p !== undefined && fieldAt !== undefined) done({ paint: origin + p, field: fieldAt, href: location.href });
    else requestAnimationFrame(tick);
  };
  tick();`;

async function runOnce(binary, field, env) {
  const home = tempHome();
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
    const t = await driver.wd.executeAsync(PAGE_TIMES, [field]);
    await sleep(IDLE_MS);
    const pss = pssMiB(pid);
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
    home.remove();
  }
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
const cloud = await startBuiltCloud(path.join(cloudHome.root, "cloud"), found.values);
const env = {
  ...process.env,
  DISPLAY: x.display,
  QW_AUTOMATION: "1",
  BENCH_AUTOMATION: "1",
  QW_TRUSTED_CERT: cloud.certFile,
  QW_TRUSTED_CERT_HOST: "localhost",
};
const results = { program: [], minimal: [] };
try {
  for (let i = 0; i < RUNS; i++) {
    results.program.push(await runOnce(PROGRAM, 'input[type="email"]', env));
    results.minimal.push(await runOnce(minimal, null, env));
  }
} finally {
  await cloud.stop();
  x.stop();
  cloudHome.remove();
}

const m = (who, key) => median(results[who].map((r) => r[key]));
const base = { paint: m("minimal", "paint"), pss: m("minimal", "pss") };
const row = (label, value, unit, baseline) =>
  console.log(`startup ${label.padEnd(44)} ${value.toFixed(0).padStart(6)} ${unit}  minimal ${baseline.toFixed(0).padStart(6)} ${unit}  ratio ${(value / baseline).toFixed(2)}`);
console.log(`startup: medians of ${RUNS} alternating runs; the baseline is a minimal WebKitGTK program's first paint / memory`);
row("start -> first paint", m("program", "paint"), "ms", base.paint);
row("start -> sign-in e-mail field interactive", m("program", "field"), "ms", base.paint);
row("memory (PSS, all processes) after 10 s idle", m("program", "pss"), "MiB", base.pss);
