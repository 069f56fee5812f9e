// Start-up of the real program beside a minimal WebKitGTK program (built here), alternating runs on
// one private X display with a local cloud: time from process start to the first paint and to an
// interactive sign-in e-mail field; signed in (a person signed up once, the same home every run), to
// the note's text in the editor; and the memory (PSS) of all processes after 10 s idle.
// Medians; a ratio is the median of each run's own ratio to the minimal program's run beside it
// (first paint / memory), and each process's PSS and anonymous memory. BENCH_STARTUP_TRACE=1 also
// prints where the time went (the page's navigation timing and start-up marks, median times after
// process start).
import path from "node:path";

import { killTree, median, processOf, pssMiB, startedAt } from "../lib/procs.mjs";
import { BUILD, benchPlace, harness, NOTE_TEXT, signedInHome } from "../lib/real-program.mjs";
import { buildMinimal as buildMinimalIn } from "./minimal.mjs";

const { tempHome, startDriver, quitShell, sleep } = harness;

const RUNS = Number(process.env.BENCH_STARTUP_RUNS || 7);
// Another build of the program (say, of an earlier commit) to run alternating with this one.
const COMPARE = process.env.BENCH_STARTUP_COMPARE || "";
const IDLE_MS = 10_000;
const SESSION_TIMEOUT_MS = 60_000;
const STALLED = Symbol("stalled");
// Also print where the time goes (the page's own timeline) and each process's memory.
const TRACE = process.env.BENCH_STARTUP_TRACE === "1";
const PROGRAM = process.env.QW_APP_BINARY;

const buildMinimal = () => buildMinimalIn(path.join(BUILD, "startup-bench"));

// ---- one run ----

// What a run waits for: a page condition, the first frame in which it holds is the run's second figure.
const SIGN_IN_FIELD = `const el = document.querySelector('input[type="email"]'); return !!el && !el.disabled && el.offsetParent !== null;`;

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
  // what the page did until then, as epoch times: navigation, start-up marks, scripts fetched
  const timeline = () => {
    const at = (t) => origin + t;
    const nav = performance.getEntriesByType("navigation")[0];
    const rows = [["navigation start", at(0)]];
    if (nav) for (const k of ["responseEnd", "domInteractive", "domContentLoadedEventEnd", "loadEventEnd"]) if (nav[k]) rows.push([k, at(nav[k])]);
    for (const m of performance.getEntriesByType("mark")) rows.push([m.name, at(m.startTime)]);
    for (const r of performance.getEntriesByType("resource")) {
      const name = r.name.split("/").pop().replace(/-[A-Za-z0-9_-]{8}([.][a-z0-9]+)$/, "$1");
      rows.push(["fetch " + name, at(r.startTime), at(r.responseEnd)]);
    }
    return rows;
  };
  let fieldAt = until ? undefined : null;
  const tick = () => {
    if (fieldAt === undefined && ready()) fieldAt = origin + performance.now();
    const p = paint();
    if (p !== undefined && fieldAt !== undefined) done({ paint: origin + p, field: fieldAt, href: location.href, timeline: timeline() });
    else requestAnimationFrame(tick);
  };
  tick();`;

/** One start of `binary`; `keep` is a home that outlives the run (signed in), else a fresh one. */
async function runOnce(binary, until, env, keep) {
  const home = keep ?? tempHome();
  const driver = await startDriver({ ...env, ...home.env });
  try {
    // On a loaded machine the driver now and then never answers the new session: such a run is
    // counted and left out, and the next one starts afresh.
    let stalled;
    const session = driver.wd.newSession({ "webkitgtk:browserOptions": { binary, args: [] } });
    const stall = new Promise((resolve) => (stalled = setTimeout(resolve, SESSION_TIMEOUT_MS, STALLED)));
    const answer = await Promise.race([session.catch((error) => ({ error })), stall]);
    clearTimeout(stalled);
    if (answer === STALLED || answer?.error) {
      killTree(driver.driver.pid);
      return { failed: answer === STALLED ? "no session after 60 s" : String(answer.error) };
    }
    const pid = processOf(driver.driver.pid, binary);
    const start = startedAt(pid);
    // the page's script can fail too (the driver answers "unknown error" now and then when loaded):
    // that run is left out the same way
    let t;
    try {
      await driver.wd.waitFor("return document.readyState !== 'loading' && location.href !== 'about:blank'", 30000);
      t = await driver.wd.executeAsync(PAGE_TIMES, [until]);
    } catch (error) {
      killTree(driver.driver.pid);
      return { failed: String(error.message ?? error).slice(0, 200) };
    }
    await sleep(IDLE_MS);
    const pss = pssMiB(pid);
    // a kept home's program ends the way "Shutdown" does, so its stores are whole for the next run
    if (keep) await quitShell(driver).catch(() => {});
    await driver.wd.s("DELETE", "").catch(() => {});
    killTree(pid);
    const timeline = t.timeline.map(([name, from, to]) => [name, from - start, to === undefined ? undefined : to - start]);
    return {
      paint: t.paint - start,
      field: t.field === null ? null : t.field - start,
      pss: pss.all,
      pssByName: pss.byName,
      anon: pss.anon,
      anonByName: pss.anonByName,
      timeline,
    };
  } finally {
    driver.stop();
    await sleep(300);
    if (!keep) home.remove();
  }
}

// ---- main ----

const { values, cloud, env, stop } = await benchPlace("startup");
const minimal = buildMinimal();
const results = { program: [], minimal: [], signedIn: [], compare: [], compareSignedIn: [] };
let signedIn;
try {
  signedIn = await signedInHome(env, values, cloud, "bench-startup@example.com");
  // the runs of one round stand beside each other; a round with a failed run is left out whole
  for (let i = 0, failed = 0; i < RUNS + failed && failed < RUNS; i++) {
    const round = {
      program: await runOnce(PROGRAM, SIGN_IN_FIELD, env),
      minimal: await runOnce(minimal, null, env),
      signedIn: await runOnce(PROGRAM, NOTE_TEXT, env, signedIn),
      ...(COMPARE && {
        compare: await runOnce(COMPARE, SIGN_IN_FIELD, env),
        compareSignedIn: await runOnce(COMPARE, NOTE_TEXT, env, signedIn),
      }),
    };
    const failure = Object.entries(round).find(([, r]) => r.failed);
    if (failure) {
      failed++;
      console.log(`startup: round ${i + 1} left out (${failure[0]}: ${failure[1].failed})`);
      continue;
    }
    for (const [who, r] of Object.entries(round)) results[who].push(r);
    console.log(`startup: round ${i + 1}: ${Object.entries(round).map(([who, r]) => `${who} ${r.field === null ? r.paint.toFixed(0) : r.field.toFixed(0)} ms ${r.pss.toFixed(0)} MiB`).join(", ")}`);
  }
  if (!results.program.length) throw new Error("startup: every round failed");
} finally {
  await stop();
  signedIn?.remove();
}

const m = (who, key) => median(results[who].map((r) => r[key]));
// Runs i of two programs ran next to each other: each pair's own ratio, and their median.
const pairedRatio = ([who, key], [baseWho, baseKey]) =>
  median(results[who].map((r, i) => r[key] / results[baseWho][i][baseKey]));
// label, the runs (this program's and the compared build's), the figure, the minimal program's figure, unit
const FIGURES = [
  ["start -> first paint", "program", "compare", "paint", "paint", "ms"],
  ["start -> sign-in e-mail field interactive", "program", "compare", "field", "paint", "ms"],
  ["memory (PSS, all processes), sign-in page idle 10 s", "program", "compare", "pss", "pss", "MiB"],
  ["memory (anonymous, all processes), sign-in page", "program", "compare", "anon", "anon", "MiB"],
  ["signed in: start -> the note's text in the editor", "signedIn", "compareSignedIn", "field", "paint", "ms"],
  ["memory (PSS, all processes), signed in, note open", "signedIn", "compareSignedIn", "pss", "pss", "MiB"],
  ["memory (anonymous, all processes), signed in", "signedIn", "compareSignedIn", "anon", "anon", "MiB"],
];
console.log(
  `startup: medians of ${RUNS} alternating runs; the ratio is the median of each run's ratio to the minimal WebKitGTK program's first paint / memory in the run beside it`,
);
for (const [label, who, , key, baseKey, unit] of FIGURES)
  console.log(
    `startup ${label.padEnd(44)} ${m(who, key).toFixed(0).padStart(6)} ${unit}  minimal ${m("minimal", baseKey).toFixed(0).padStart(6)} ${unit}  ratio ${pairedRatio([who, key], ["minimal", baseKey]).toFixed(2)}`,
  );
if (COMPARE) {
  console.log(`startup: ${COMPARE} in the same runs, and this program as a ratio of it (median of the runs' own ratios)`);
  for (const [label, mine, theirs, key, baseKey, unit] of FIGURES)
    console.log(
      `startup ${label.padEnd(44)} ${m(theirs, key).toFixed(0).padStart(6)} ${unit}  ratio to minimal ${pairedRatio([theirs, key], ["minimal", baseKey]).toFixed(2)}  this / that ${pairedRatio([mine, key], [theirs, key]).toFixed(2)}`,
    );
}
// each process's memory: median PSS and anonymous memory, and the anonymous memory's ratio to the
// minimal program's process of the same name (median of the runs' own ratios)
for (const who of ["program", "signedIn", "compare", "compareSignedIn", "minimal"]) {
  if (!results[who].length) continue;
  const names = new Set(results[who].flatMap((r) => Object.keys(r.pssByName)));
  for (const name of names) {
    const of = (key) => median(results[who].map((r) => r[key][name] ?? 0));
    const base = results.minimal.map((r) => r.anonByName[name]);
    const ratio = who !== "minimal" && base.every((b) => b > 0) ? median(results[who].map((r, i) => (r.anonByName[name] ?? 0) / base[i])).toFixed(2) : "-";
    console.log(`startup memory ${who.padEnd(16)} ${name.padEnd(22)} PSS ${of("pssByName").toFixed(1).padStart(7)} MiB  anonymous ${of("anonByName").toFixed(1).padStart(7)} MiB  ratio to minimal's ${ratio}`);
  }
}
if (TRACE) {
  // where the time goes: each event's median time after process start
  for (const who of ["program", "signedIn", "compare", "compareSignedIn", "minimal"]) {
    if (!results[who].length) continue;
    console.log(`startup trace: ${who}`);
    const events = new Map();
    for (const run of results[who])
      for (const [name, from, to] of run.timeline) {
        const e = events.get(name) ?? { from: [], to: [] };
        e.from.push(from);
        if (to !== undefined) e.to.push(to);
        events.set(name, e);
      }
    const sorted = [...events].map(([name, e]) => [name, median(e.from), e.to.length ? median(e.to) : undefined]).sort((a, b) => a[1] - b[1]);
    for (const [name, from, to] of sorted)
      console.log(`  ${from.toFixed(0).padStart(6)} ms${to === undefined ? "         " : ` -> ${to.toFixed(0).padStart(4)}`}  ${name}`);
  }
}
