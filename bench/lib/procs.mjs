// The processes of a program the benchmarks start, from /proc: its descendants, their start times and memory.
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";

const HZ = 100; // USER_HZ on Linux

// The fields of /proc/<pid>/stat after the command's name (which may hold spaces): [0] is the state.
const statFields = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
};

const programName = (pid) => path.basename(readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0]);

export function parentOf(pid) {
  try {
    return Number(statFields(pid)[1]);
  } catch {
    return -1;
  }
}

/** `root` and every process below it. */
export function descendants(root) {
  const all = readdirSync("/proc").filter((d) => /^\d+$/.test(d)).map(Number);
  const found = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const pid of all) if (!found.has(pid) && found.has(parentOf(pid))) found.add(pid), (grew = true);
  }
  return [...found];
}

/** The process of `binary` below `root`. */
export function processOf(root, binary) {
  const [pid] = descendants(root).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/cmdline`, "utf8").split("\0")[0] === binary;
    } catch {
      return false;
    }
  });
  if (!pid) throw new Error("no process of " + binary);
  return pid;
}

/** The epoch time (ms) at which `pid` started, to the clock tick. */
export function startedAt(pid) {
  const ticks = Number(statFields(pid)[19]);
  const uptime = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  return Date.now() - (uptime - ticks / HZ) * 1000;
}

/**
 * PSS of `root` and its descendants, in MiB, in all and by program name; beside it their anonymous
 * memory (the processes' own, shared with no file), in all and by name.
 */
export function pssMiB(root) {
  const out = { all: 0, byName: {}, anon: 0, anonByName: {} };
  for (const pid of descendants(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const pss = rollup.match(/^Pss:\s+(\d+) kB/m);
      if (!pss) continue;
      const anon = Number(rollup.match(/^Anonymous:\s+(\d+) kB/m)?.[1] ?? 0) / 1024;
      const name = pid === root ? "program" : programName(pid);
      out.all += Number(pss[1]) / 1024;
      out.byName[name] = (out.byName[name] ?? 0) + Number(pss[1]) / 1024;
      out.anon += anon;
      out.anonByName[name] = (out.anonByName[name] ?? 0) + anon;
    } catch {
      // ended meanwhile
    }
  }
  return out;
}

/** CPU seconds (user and system) `root` and each process below it have used so far, by program name. */
export function cpuSeconds(root) {
  const out = {};
  for (const pid of descendants(root)) {
    try {
      const fields = statFields(pid);
      out[programName(pid)] = (Number(fields[11]) + Number(fields[12])) / HZ;
    } catch {
      // ended meanwhile
    }
  }
  return out;
}

/**
 * What `root` and the processes below it have done so far: each process's CPU seconds (user and
 * system) and each thread's context switches (wake-ups and preemptions). `activityBetween` sums them.
 */
export function activity(root) {
  const cpu = {};
  const threads = {};
  for (const pid of descendants(root)) {
    try {
      const fields = statFields(pid);
      const name = pid === root ? "program" : programName(pid);
      cpu[pid] = { name, seconds: (Number(fields[11]) + Number(fields[12])) / HZ };
      for (const tid of readdirSync(`/proc/${pid}/task`)) {
        const status = readFileSync(`/proc/${pid}/task/${tid}/status`, "utf8");
        let n = 0;
        for (const m of status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)/gm)) n += Number(m[1]);
        threads[`${pid}/${tid}`] = { name, n };
      }
    } catch {
      // ended meanwhile
    }
  }
  return { cpu, threads };
}

/**
 * CPU seconds and context switches between two `activity` samples, by program name. A thread that
 * ended between them is not counted: the figures are a lower bound.
 */
export function activityBetween(before, after) {
  const out = {};
  const of = (name) => (out[name] ??= { cpu: 0, switches: 0 });
  for (const [pid, { name, seconds }] of Object.entries(after.cpu)) of(name).cpu += seconds - (before.cpu[pid]?.seconds ?? 0);
  for (const [id, { name, n }] of Object.entries(after.threads)) of(name).switches += n - (before.threads[id]?.n ?? 0);
  return out;
}

/** Kills `pid` and everything below it. */
export function killTree(pid) {
  for (const p of descendants(pid).reverse()) {
    try {
      process.kill(p, "SIGKILL");
    } catch {
      // already gone
    }
  }
}

export { median } from "@quendelworth/utils/bench-stats";
