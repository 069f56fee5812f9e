// Idle cost of the real program beside the minimal WebKitGTK program, alternating runs on one private
// X display with a local cloud: a person signed up once (the same home every run) and the welcome note
// open, left alone with the window shown and focused, then with it hidden. Per process: CPU seconds
// and context switches (wake-ups) over each phase. Medians; a ratio is the median of each round's
// own ratio to the minimal program's run beside it.
//   node bench/idle/run.mjs [--minutes N] [--rounds N] [--compare BINARY]
// (defaults 5 and 3; N may be a fraction). --compare runs another build of the program (say, of an
// earlier commit) in the same rounds, and prints this one as a ratio of it.
import path from "node:path";
import { parseArgs } from "node:util";

import { activity, activityBetween, killTree, median, processOf } from "../lib/procs.mjs";
import { BUILD, benchPlace, harness, NOTE_TEXT, signedInHome } from "../lib/real-program.mjs";
import { buildMinimal } from "../startup/minimal.mjs";

const { tempHome, startDriver, quitShell, sleep, invoke, focusWindow, xdotool } = harness;

const { values: flags } = parseArgs({
  options: { minutes: { type: "string", default: process.env.BENCH_IDLE_MINUTES || "5" }, rounds: { type: "string", default: "3" }, compare: { type: "string", default: "" } },
});
const PHASE_MS = Number(flags.minutes) * 60_000;
const ROUNDS = Number(flags.rounds);
// after the page shows what it waits for, before the first phase: the start's background work ends
const SETTLE_MS = 20_000;
const SESSION_TIMEOUT_MS = 60_000;
const PROGRAM = process.env.QW_APP_BINARY;
const COMPARE = flags.compare;
const TITLE = "^Notes - quendelworth$";
const HIDDEN = "return document.visibilityState === 'hidden'";
const SHOWN = "return document.visibilityState === 'visible'";

/** What the processes below `pid` did while `phase` ran: CPU seconds and switches per second, by name. */
async function measure(pid, phase) {
  const before = activity(pid);
  const started = performance.now();
  await phase;
  const seconds = (performance.now() - started) / 1000;
  const out = { all: { cpu: 0, switches: 0 } };
  for (const [name, { cpu, switches }] of Object.entries(activityBetween(before, activity(pid)))) {
    out[name] = { cpu, switches: switches / seconds };
    out.all.cpu += cpu;
    out.all.switches += out[name].switches;
  }
  return out;
}

/** A driver with a session of `binary` showing its page; null when the driver never answered. */
async function open(binary, env, home, until) {
  const driver = await startDriver({ ...env, ...home.env });
  let stalled;
  const stall = new Promise((resolve) => (stalled = setTimeout(resolve, SESSION_TIMEOUT_MS, "stalled")));
  const session = driver.wd.newSession({ "webkitgtk:browserOptions": { binary, args: [] } }).then(() => driver.wd.waitFor(until, 90_000));
  const answer = await Promise.race([session.then(() => "open", (error) => String(error)), stall]);
  clearTimeout(stalled);
  if (answer === "open") return driver;
  console.log(`idle: ${path.basename(binary)} did not open (${answer.slice(0, 200)}); once more`);
  killTree(driver.driver.pid);
  driver.stop();
  await sleep(1000);
  return null;
}

/** One run of `binary`: shown and focused for a phase, then hidden for one. */
async function runOnce(binary, title, env, home, until) {
  let driver = null;
  // on a loaded machine the driver now and then never answers a new session
  for (let tries = 0; !driver; tries++) {
    if (tries === 3) throw new Error(`${binary} did not open three times`);
    driver = await open(binary, env, home, until);
  }
  try {
    const pid = processOf(driver.driver.pid, binary);
    const [win] = xdotool(env.DISPLAY, ["search", "--sync", "--onlyvisible", "--name", title]).split("\n");
    if (!win) throw new Error(`no window named ${title}`);
    await focusWindow(env.DISPLAY, win);
    await sleep(SETTLE_MS);
    const shown = await measure(pid, sleep(PHASE_MS));
    // the program hides its window as its own command does; the minimal program's is unmapped
    const program = binary !== minimal;
    if (program) await invoke(driver.wd, "toggle_main_window");
    else xdotool(env.DISPLAY, ["windowunmap", "--sync", win]);
    await driver.wd.waitFor(HIDDEN, 10_000);
    const hidden = await measure(pid, sleep(PHASE_MS));
    if (program) {
      await invoke(driver.wd, "toggle_main_window");
      await driver.wd.waitFor(SHOWN, 10_000);
      await quitShell(driver); // its stores stay whole for the next run
    } else {
      await driver.wd.s("DELETE", "").catch(() => {});
    }
    killTree(pid);
    return { shown, hidden };
  } finally {
    driver.stop();
    await sleep(300);
  }
}

// ---- main ----

const { values, cloud, env, stop } = await benchPlace("idle");
const minimal = buildMinimal(path.join(BUILD, "startup-bench"));
const rounds = [];
let signedIn;
const minimalHome = tempHome();
try {
  signedIn = await signedInHome(env, values, cloud, "bench-idle@example.com");
  for (let i = 0; i < ROUNDS; i++) {
    const round = {
      program: await runOnce(PROGRAM, TITLE, env, signedIn, NOTE_TEXT),
      minimal: await runOnce(minimal, "^minimal$", env, minimalHome, "return document.readyState === 'complete'"),
      ...(COMPARE && { compare: await runOnce(COMPARE, TITLE, env, signedIn, NOTE_TEXT) }),
    };
    rounds.push(round);
    const line = (r) => `${r.shown.all.cpu.toFixed(2)} s ${r.shown.all.switches.toFixed(0)}/s, hidden ${r.hidden.all.cpu.toFixed(2)} s ${r.hidden.all.switches.toFixed(0)}/s`;
    console.log(`idle: round ${i + 1}: ${Object.entries(round).map(([who, r]) => `${who} ${line(r)}`).join("; ")}`);
  }
} finally {
  await stop();
  minimalHome.remove();
  signedIn?.remove();
}

const PHASES = [
  ["shown and focused", "shown"],
  ["hidden", "hidden"],
];
const fmt = (v, digits) => v.toFixed(digits).padStart(8);
// each round's own ratio of `who`'s figure to `base`'s (all processes), and their median
const pairRatio = (who, name, phase, key, base = "minimal") => {
  const pairs = rounds.map((r) => [r[who][phase][name]?.[key] ?? 0, r[base][phase].all[key]]);
  return pairs.every(([, b]) => b > 0) ? median(pairs.map(([v, b]) => v / b)).toFixed(2) : "-";
};
const range = (who, phase, key, base) => {
  const ratios = rounds.map((r) => r[who][phase].all[key] / r[base][phase].all[key]).filter(Number.isFinite);
  return ratios.length ? `${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}` : "-";
};
console.log(
  `idle: medians of ${ROUNDS} alternating rounds, ${flags.minutes} min per phase, signed in with a note open; ` +
    `ratio = median of the rounds' own ratios to the minimal program's total (range of the rounds' ratios for all processes)`,
);
for (const who of ["program", ...(COMPARE ? ["compare"] : [])]) {
  if (COMPARE) console.log(`idle: ${who === "program" ? PROGRAM : COMPARE}`);
  for (const [label, phase] of PHASES) {
    const names = new Set(rounds.flatMap((r) => Object.keys(r[who][phase])));
    for (const name of ["all", ...[...names].filter((n) => n !== "all").sort()]) {
      const of = (w, key) => median(rounds.map((r) => r[w][phase][name]?.[key] ?? 0));
      const spread = (key) => (name === "all" ? ` [${range(who, phase, key, "minimal")}]` : "");
      console.log(
        `idle ${label.padEnd(18)} ${name.padEnd(22)} CPU ${fmt(of(who, "cpu"), 2)} s (minimal ${fmt(of("minimal", "cpu"), 2)} s) ratio ${pairRatio(who, name, phase, "cpu")}${spread("cpu")}` +
          `  switches ${fmt(of(who, "switches"), 1)}/s (minimal ${fmt(of("minimal", "switches"), 1)}/s) ratio ${pairRatio(who, name, phase, "switches")}${spread("switches")}`,
      );
    }
  }
}
if (COMPARE)
  for (const [label, phase] of PHASES)
    for (const key of ["cpu", "switches"])
      console.log(`idle ${label.padEnd(18)} ${key.padEnd(8)} this / ${path.basename(COMPARE)}: ${pairRatio("program", "all", phase, key, "compare")} [${range("program", phase, key, "compare")}]`);
