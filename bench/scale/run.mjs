// A journal of 1,000 notes beside one of 10: two people sign up in the real program (under a private X
// display, against a local cloud), a seeding client adds notes to their workspaces in batches of its own
// processes, and the two homes are opened alternately. Each open: time from process start to the first
// row of the notes list, to the list drawn (its rows fill the list's box, or every note has its row), the
// memory (PSS, all processes) 10 s later, after scrolling the list end to end, and after scrolling back to
// the top and a minute idle. Medians; the ratios are the medians of each pair of runs' own 1,000 / 10
// ratios. Then one open of a 5,000-note journal (first row, list drawn, PSS) against the 10-note run
// before it. BENCH_SCALE_COMPARE=<program> runs another build (an earlier commit's) in the same runs.
import { spawn } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";

import { cpuSeconds, killTree, median, processOf, pssMiB, startedAt } from "../lib/procs.mjs";
import { BUILD, REPO, harness, localCloud, signedInPage } from "../lib/real-program.mjs";

const { startDisplay, tempHome, startDriver, launchShell, quitShell, saveScreenshot, sleep } = harness;
const { builtValues, startBuiltCloud } = localCloud;
const { signUp } = signedInPage;

const RUNS = Number(process.env.BENCH_SCALE_RUNS || 3);
const SMALL = 10;
const LARGE = Number(process.env.BENCH_SCALE_LARGE || 1000);
const HUGE = Number(process.env.BENCH_SCALE_HUGE || 5000); // 0 leaves it out
const BATCH = 250;
const IDLE_MS = 10_000;
const SETTLE_MS = 60_000;
const DRAW_TIMEOUT_MS = Number(process.env.BENCH_SCALE_TIMEOUT_MS || 180_000);
const PROGRAM = process.env.QW_APP_BINARY;
const COMPARE = process.env.BENCH_SCALE_COMPARE || "";
// set: the window is saved (in QW_SCREENSHOT_DIR) with the list drawn, and half way down after the figures
const SHOTS = !!process.env.BENCH_SCALE_SHOTS;

// ---- the page ----

// Resolves with the epoch times of the first row and of the list drawn (null for one not reached in time).
const LIST_TIMES = `
  const [notes, timeout, done] = arguments;
  const origin = performance.timeOrigin;
  const end = performance.now() + timeout;
  let first = null;
  const tick = () => {
    const list = document.querySelector("[data-testid='notes-list']");
    const rows = list ? list.querySelectorAll("a") : [];
    const now = origin + performance.now();
    if (rows.length && first === null) first = now;
    const full = rows.length >= notes || (rows.length > 0 && rows[rows.length - 1].getBoundingClientRect().bottom >= list.getBoundingClientRect().bottom);
    const marks = () => performance.getEntriesByType("mark").filter((m) => m.name.startsWith("qw:start:"))
      .map((m) => [m.name.slice(9), origin + m.startTime]);
    if (full) return done({ first, drawn: now, rows: rows.length, marks: marks() });
    if (performance.now() > end) return done({ first, drawn: null, rows: rows.length, marks: marks() });
    requestAnimationFrame(tick);
  };
  tick();`;

// Scrolls the list a box at a time to its end, waiting at each step for the rows there to be drawn,
// then back to the top; resolves with the number of steps and whether the oldest note's row was drawn.
const SCROLL_THROUGH = `
  const [oldest, done] = arguments;
  const list = document.querySelector("[data-testid='notes-list']");
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const filled = () => {
    const rows = list.querySelectorAll("a");
    if (!rows.length) return false;
    const bottom = list.getBoundingClientRect().bottom;
    return rows[rows.length - 1].getBoundingClientRect().bottom >= bottom || list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
  };
  (async () => {
    let steps = 0;
    let still = 0;
    while (still < 20) {
      const before = list.scrollTop;
      list.scrollTop = before + list.clientHeight;
      steps++;
      for (let i = 0; i < 120 && !filled(); i++) await frame();
      await frame();
      still = list.scrollTop === before ? still + 1 : 0;
    }
    const reached = [...list.querySelectorAll("a")].some((a) => a.textContent.includes(oldest));
    list.scrollTop = 0;
    await frame();
    done({ steps, reached });
  })();`;

// ---- seeding ----

function seed(cloudDir, certFile, syncUrl, workspaceId, clerkUserId, first, count) {
  return new Promise((resolve, reject) => {
    const args = ["--import", "tsx", "bench/scale/seed.ts", syncUrl, certFile, path.join(cloudDir, "backend", "worker-account.json"), workspaceId, clerkUserId, String(first), String(count)];
    const child = spawn(process.execPath, args, { cwd: REPO, stdio: ["ignore", "ignore", "pipe"] });
    let err = "";
    child.stderr.on("data", (d) => (err += d));
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`seeding failed (${code}): ${err}`))));
  });
}

/** Adds `count` notes to the workspace, `BATCH` at a time, each batch a process of its own. */
async function seedNotes(ctx, person, count) {
  for (let first = 1; first <= count; first += BATCH)
    await seed(ctx.cloudDir, ctx.cloud.certFile, ctx.values.QW_JAZZ_HOST, person.workspaceId, person.userId, first, Math.min(BATCH, count - first + 1));
}

/** A home in which `email` has signed up; the program has ended. */
async function personHome(ctx, email) {
  const home = tempHome();
  const driver = await launchShell(PROGRAM, { ...ctx.env, ...home.env });
  const skip = await signUp({ driver, values: ctx.values, cloud: ctx.cloud }, email);
  if (skip) throw new Error(skip);
  const [workspaceId] = (await driver.wd.execute("return location.pathname")).split("/").slice(2);
  const userId = await driver.wd.waitFor("return window.Clerk?.user?.id", 20000);
  await sleep(3000); // the new workspace reaches the sync server
  await quitShell(driver);
  await sleep(500);
  return { home, workspaceId, userId };
}

// ---- one open ----

/** Resolves once no process of `binary` is left (a run's last processes may still be ending). */
async function gone(binary) {
  for (let end = Date.now() + 60_000; Date.now() < end; await sleep(250)) {
    if (!readdirSync("/proc").some((p) => /^\d+$/.test(p) && cmdOf(p) === binary)) return;
  }
  throw new Error(`${binary} is still running a minute after its run`);
}
const cmdOf = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0];
  } catch {
    return "";
  }
};

/** A driver with a session of `binary`; a launch that hangs (the machine is loaded) is tried again. */
async function launch(binary, env) {
  for (let attempt = 1; ; attempt++) {
    await gone(binary);
    const driver = await startDriver(env);
    const session = driver.wd.newSession({ "webkitgtk:browserOptions": { binary, args: [] } });
    const hung = sleep(120_000).then(() => "hung");
    const result = await Promise.race([session.then(() => "ok", (e) => e), hung]);
    if (result === "ok") return driver;
    driver.stop();
    for (const p of readdirSync("/proc")) if (/^\d+$/.test(p) && cmdOf(p) === binary) killTree(Number(p));
    if (attempt === 3) throw new Error(`${binary} did not start: ${result}`);
  }
}

/** One start of `binary` in `person`'s home whose workspace holds `notes` notes. */
async function openOnce(binary, ctx, person, notes, { scroll }) {
  const driver = await launch(binary, { ...ctx.env, ...person.home.env });
  try {
    await driver.wd.s("POST", "/timeouts", { script: DRAW_TIMEOUT_MS + 600_000 });
    const pid = processOf(driver.driver.pid, binary);
    const start = startedAt(pid);
    await driver.wd.waitFor("return document.readyState !== 'loading' && location.href !== 'about:blank'", 30000);
    const t = await driver.wd.executeAsync(LIST_TIMES, [notes, DRAW_TIMEOUT_MS]);
    const cpu = cpuSeconds(pid);
    await sleep(IDLE_MS);
    const run = {
      first: t.first === null ? null : t.first - start,
      drawn: t.drawn === null ? null : t.drawn - start,
      rows: t.rows,
      marks: (t.marks ?? []).map(([stage, at]) => [stage, at - start]),
      cpu,
      pss: pssMiB(pid).all,
    };
    if (scroll && t.drawn !== null) {
      const s = await driver.wd.executeAsync(SCROLL_THROUGH, [`Journal 1:`]);
      run.scrolled = pssMiB(pid).all;
      run.reached = s.reached || notes === 1;
      await sleep(SETTLE_MS);
      run.settled = pssMiB(pid).all;
      const web = pssMiB(pid).byName;
      run.web = Object.entries(web).find(([n]) => n.includes("WebProcess"))?.[1] ?? null;
    }
    if (SHOTS && t.drawn !== null) {
      const name = `scale-${binary === PROGRAM ? "this" : "compared"}-${notes}`;
      await saveScreenshot(driver.wd, `${name}-top.png`);
      await driver.wd.execute(`const l = document.querySelector("[data-testid='notes-list']"); l.scrollTop = l.scrollHeight / 2;`);
      await sleep(3000);
      await saveScreenshot(driver.wd, `${name}-middle.png`);
    }
    await quitShell(driver).catch(() => {});
    await driver.wd.s("DELETE", "").catch(() => {});
    killTree(pid);
    return run;
  } finally {
    driver.stop();
    await sleep(300);
  }
}

// ---- main ----

const found = builtValues();
if (found.missing) {
  console.error(`scale bench: ${found.missing} is missing (run \`make web\` first)`);
  process.exit(1);
}
if (COMPARE && !existsSync(COMPARE)) {
  console.error(`scale bench: ${COMPARE} does not exist`);
  process.exit(1);
}
const x = await startDisplay();
const cloudHome = tempHome();
process.env.QW_AUTH_TEST_OUTBOX = "1"; // the cloud keeps sent sign-in codes for the sign-ups
const cloudDir = path.join(cloudHome.root, "cloud");
const cloud = await startBuiltCloud(cloudDir, found.values);
const env = {
  ...process.env,
  DISPLAY: x.display,
  QW_AUTOMATION: "1",
  QW_TRUSTED_CERT: cloud.certFile,
  QW_TRUSTED_CERT_HOST: "localhost",
};
const ctx = { env, values: found.values, cloud, cloudDir };
const programs = [["this", PROGRAM], ...(COMPARE ? [["compare", COMPARE]] : [])];
const results = Object.fromEntries(programs.map(([who]) => [who, { small: [], large: [], huge: null, hugeSmall: null, fresh: null }]));
const people = [];
let seeding = {};
try {
  const small = await personHome(ctx, "bench-scale-10@example.com");
  const large = await personHome(ctx, "bench-scale-1000@example.com");
  people.push(small, large);
  let t0 = performance.now();
  await seedNotes(ctx, small, SMALL - 1); // and the welcome note
  await seedNotes(ctx, large, LARGE - 1);
  seeding.large = performance.now() - t0;
  // the first open of each home is the large journal's first open on this device
  for (let i = 0; i < RUNS + 1; i++)
    for (const [who, binary] of i === 0 ? programs.slice(0, 1) : programs) {
      const s = await openOnce(binary, ctx, small, SMALL, { scroll: i > 0 });
      const l = await openOnce(binary, ctx, large, LARGE, { scroll: i > 0 });
      if (i === 0) results[who].fresh = { small: s, large: l };
      else results[who].small.push(s), results[who].large.push(l);
    }
  if (HUGE) {
    const huge = await personHome(ctx, "bench-scale-5000@example.com");
    people.push(huge);
    t0 = performance.now();
    await seedNotes(ctx, huge, HUGE - 1);
    seeding.huge = performance.now() - t0;
    // the earlier build is left out here: it does not finish drawing so long a list
    for (const [who, binary] of programs.slice(0, 1)) {
      results[who].hugeSmall = await openOnce(binary, ctx, small, SMALL, { scroll: false });
      results[who].huge = await openOnce(binary, ctx, huge, HUGE, { scroll: false });
    }
  }
} finally {
  await cloud.stop();
  x.stop();
  cloudHome.remove();
  for (const p of people) p.home.remove();
}

// ---- figures ----

const fmt = (v, unit) => (v === null || v === undefined || Number.isNaN(v) ? "   n/a" : `${v.toFixed(0).padStart(6)} ${unit}`);
const ratio = (a, b) => (a === null || b === null || a === undefined || b === undefined ? null : a / b);
const fmtRatio = (r) => (r === null || Number.isNaN(r) ? "n/a" : `x${r.toFixed(2)}`);
const medianOf = (xs) => (xs.some((v) => v === null || v === undefined) ? null : median(xs));
const FIGURES = [
  ["start -> first row of the notes list", "first", "ms"],
  ["start -> notes list drawn", "drawn", "ms"],
  ["PSS, all processes, list drawn + 10 s", "pss", "MiB"],
  ["PSS after scrolling the list end to end", "scrolled", "MiB"],
  ["PSS back at the top + 60 s", "settled", "MiB"],
];
console.log(
  `scale: journals of ${SMALL} and ${LARGE} notes (~200 words), opened alternately, medians of ${RUNS} runs; ` +
    `the ratio is the median of each pair of runs' own ${LARGE} / ${SMALL} ratio (seeding ${LARGE} notes: ${(seeding.large / 1000).toFixed(0)} s)`,
);
for (const [who, binary] of programs) {
  const r = results[who];
  console.log(`scale ${who === "this" ? "this program" : `compared: ${binary}`}`);
  for (const [label, key, unit] of FIGURES) {
    const ratios = r.large.map((l, i) => ratio(l[key], r.small[i][key]));
    console.log(
      `scale   ${label.padEnd(42)} ${SMALL}: ${fmt(medianOf(r.small.map((s) => s[key])), unit)}  ${LARGE}: ${fmt(medianOf(r.large.map((l) => l[key])), unit)}  ratio ${fmtRatio(medianOf(ratios))}`,
    );
  }
  console.log(`scale   the oldest note's row drawn after scrolling: ${r.large.map((l) => (l.reached ? "yes" : "no")).join(", ")}`);
  if (r.fresh) {
    const { small: s, large: l } = r.fresh;
    console.log(
      `scale   first open on this device: first row ${fmt(l.first, "ms")}, list drawn ${fmt(l.drawn, "ms")}, PSS ${fmt(l.pss, "MiB")}  (${SMALL}: ${fmt(s.first, "ms")}, ${fmt(s.drawn, "ms")}, ${fmt(s.pss, "MiB")})`,
    );
    // where the first open's time goes: the start's stages after process start
    const stages = (run) => run.marks.map(([stage, at]) => `${stage} ${(at / 1000).toFixed(2)}`).join(", ");
    const cpu = (run) => Object.entries(run.cpu).map(([name, s]) => `${name} ${s.toFixed(1)}`).join(", ");
    for (const [n, run] of [[LARGE, l], [SMALL, s]]) {
      console.log(`scale     ${n} notes, stages after process start (s): ${stages(run)}`);
      console.log(`scale     ${n} notes, CPU used by the list drawn (s): ${cpu(run)}`);
    }
  }
  if (r.huge) {
    const [h, s] = [r.huge, r.hugeSmall];
    console.log(
      `scale   ${HUGE} notes, first open: first row ${fmt(h.first, "ms")} (${fmtRatio(ratio(h.first, s.first))} of ${SMALL}), list drawn ${fmt(h.drawn, "ms")} (${fmtRatio(ratio(h.drawn, s.drawn))}), PSS ${fmt(h.pss, "MiB")} (${fmtRatio(ratio(h.pss, s.pss))}); seeding ${(seeding.huge / 1000).toFixed(0)} s`,
    );
  }
}
if (COMPARE) {
  console.log(`scale: this program / the compared one, medians of the runs' own ratios (${LARGE} notes)`);
  for (const [label, key] of FIGURES) {
    const rs = results.this.large.map((l, i) => ratio(l[key], results.compare.large[i][key]));
    console.log(`scale   ${label.padEnd(42)} ${fmtRatio(medianOf(rs))}`);
  }
}
