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

/** PSS of `root` and its descendants, in MiB, in all and by program name. */
export function pssMiB(root) {
  let kib = 0;
  const byName = {};
  for (const pid of descendants(root)) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (!m) continue;
      kib += Number(m[1]);
      const name = pid === root ? "program" : programName(pid);
      byName[name] = (byName[name] ?? 0) + Number(m[1]) / 1024;
    } catch {
      // ended meanwhile
    }
  }
  return { all: kib / 1024, byName };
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
