import fs from "node:fs";
import Database from "better-sqlite3";
import { getSqliteStorage, type LocalNode } from "cojson";
import { BetterSqliteDriver, openDatabase } from "./sqlite-driver.ts";

/** What SQLite's structural check finds wrong with a file, or nothing when it reads as whole. */
export function storageDamage(file: string): string[] {
  if (!fs.existsSync(file)) return [];
  let db: Database.Database | undefined;
  try {
    db = new Database(file, { fileMustExist: true });
    const rows = db.pragma("quick_check(10)") as { quick_check: string }[];
    const lines = rows.map((row) => row.quick_check);
    return lines.length === 1 && lines[0] === "ok" ? [] : lines;
  } catch (error) {
    return [(error as Error).message];
  } finally {
    db?.close();
  }
}

type Row = Record<string, unknown>;
type StoredValue = { coValue: Row; sessions: { row: Row; transactions: Row[]; signatures: Row[] }[] };

/** Reads a damaged file's values by their keys, so that rows on damaged pages cost only themselves. */
function damagedReader(db: Database.Database) {
  const all = <T>(sql: string, ...params: unknown[]) => db.prepare(sql).all(...params) as T[];
  let sessionsByCoValue: Map<unknown, Row[]> | undefined;
  // when the index of sessions cannot be read: each session row looked up by its own key
  const sessionsByKey = () => {
    if (!sessionsByCoValue) {
      sessionsByCoValue = new Map();
      for (let rowID = 1, last = highestRowID(db, "sessions").rowID; rowID <= last; rowID++) {
        try {
          const row = db.prepare("SELECT * FROM sessions WHERE rowID = ?").get(rowID) as Row | undefined;
          if (row) sessionsByCoValue.set(row.coValue, [...(sessionsByCoValue.get(row.coValue) ?? []), row]);
        } catch {
          // on a damaged page
        }
      }
    }
    return sessionsByCoValue;
  };
  const sessionsOf = (rowID: number) => {
    try {
      return all<Row>("SELECT * FROM sessions WHERE coValue = ?", rowID);
    } catch {
      return sessionsByKey().get(rowID) ?? [];
    }
  };
  const signaturesOf = (ses: unknown) => {
    try {
      return all<Row>("SELECT * FROM signatureAfter WHERE ses = ? ORDER BY idx", ses);
    } catch {
      return []; // only marks where a long session may be sent in parts
    }
  };
  /** One value with all its transactions, null when some cannot be read, undefined when there is none. */
  return (rowID: number): StoredValue | null | undefined => {
    try {
      const coValue = db.prepare("SELECT * FROM coValues WHERE rowID = ?").get(rowID) as Row | undefined;
      if (!coValue) return undefined;
      const sessions = sessionsOf(rowID).map((row) => ({
        row,
        transactions: all<Row>("SELECT * FROM transactions WHERE ses = ? ORDER BY idx", row.rowID),
        signatures: signaturesOf(row.rowID),
      }));
      const whole = sessions.every(
        ({ row, transactions }) => transactions.length === row.lastIdx && transactions.every((tx, i) => tx.idx === i),
      );
      return whole ? { coValue, sessions } : null;
    } catch {
      return null;
    }
  };
}

function writeValue(out: Database.Database, value: StoredValue) {
  const coValue = out.prepare("INSERT INTO coValues (id, header) VALUES (?, ?)").run(value.coValue.id, value.coValue.header);
  for (const { row, transactions, signatures } of value.sessions) {
    const session = out
      .prepare(
        "INSERT INTO sessions (coValue, sessionID, lastIdx, lastSignature, bytesSinceLastSignature) VALUES (?, ?, ?, ?, ?)",
      )
      .run(coValue.lastInsertRowid, row.sessionID, row.lastIdx, row.lastSignature, row.bytesSinceLastSignature);
    for (const tx of transactions) {
      out.prepare("INSERT INTO transactions (ses, idx, tx) VALUES (?, ?, ?)").run(session.lastInsertRowid, tx.idx, tx.tx);
    }
    for (const sig of signatures) {
      out
        .prepare("INSERT INTO signatureAfter (ses, idx, signature) VALUES (?, ?, ?)")
        .run(session.lastInsertRowid, sig.idx, sig.signature);
    }
  }
}

/** The table's highest key, or (not exact) as far as the file could hold rows when that is unreadable. */
function highestRowID(db: Database.Database, table: "coValues" | "sessions"): { rowID: number; exact: boolean } {
  try {
    const n = (db.prepare(`SELECT max(rowID) AS n FROM ${table}`).get() as { n: number | null }).n;
    return { rowID: n ?? 0, exact: true };
  } catch {
    // the table's right edge is on a damaged page
  }
  try {
    return { rowID: (db.pragma("page_count", { simple: true }) as number) * 16, exact: false };
  } catch {
    return { rowID: 0, exact: false };
  }
}

/**
 * A copy of the file to read from, padded with empty pages to the size its header names: SQLite
 * refuses every read of a file shorter than that, though most of its pages may be whole.
 */
function readableCopy(file: string, copy: string): string {
  for (const suffix of ["", "-wal"]) {
    if (fs.existsSync(file + suffix)) fs.copyFileSync(file + suffix, copy + suffix);
  }
  const header = Buffer.alloc(32);
  const fd = fs.openSync(copy, "r+");
  try {
    fs.readSync(fd, header, 0, 32, 0);
    const pageSize = header.readUInt16BE(16) === 1 ? 65536 : header.readUInt16BE(16);
    const size = pageSize * header.readUInt32BE(28);
    if (size > fs.fstatSync(fd).size) fs.ftruncateSync(fd, size);
  } finally {
    fs.closeSync(fd);
  }
  return copy;
}

/** `lost` is null when the file no longer tells how many values it held. */
export type Salvage = { kept: number; lost: number | null; damagedCopy: string };

/**
 * Copies every value of a damaged file that reads whole into a new file, which takes the damaged
 * one's place; the damaged file is kept beside it. Values left out are missing to the clients, whose
 * copies are then stored again.
 */
export function salvageStorage(file: string): Salvage {
  const fresh = `${file}.salvage`;
  for (const suffix of ["", "-wal", "-shm"]) fs.rmSync(fresh + suffix, { force: true });
  const reading = `${file}.reading`;
  const out = openDatabase(fresh);
  getSqliteStorage(new BetterSqliteDriver(out));
  let kept = 0;
  let lost = 0;
  let counted = true;
  try {
    let damaged: Database.Database | undefined;
    try {
      damaged = new Database(readableCopy(file, reading), { fileMustExist: true });
    } catch {
      // not even the file's header reads: nothing to copy
    }
    if (damaged) {
      const readWhole = damagedReader(damaged);
      const last = highestRowID(damaged, "coValues");
      counted = last.exact;
      for (let rowID = 1; rowID <= last.rowID; rowID++) {
        const value = readWhole(rowID);
        if (value === undefined) continue;
        if (value === null) lost++;
        else {
          out.transaction(() => writeValue(out, value))();
          kept++;
        }
      }
      damaged.close();
    }
  } finally {
    out.pragma("wal_checkpoint(TRUNCATE)");
    out.close();
    for (const suffix of ["", "-wal", "-shm"]) fs.rmSync(reading + suffix, { force: true });
  }
  const damagedCopy = `${file}.damaged-${new Date().toISOString().replace(/[:.]/g, "-")}`;
  for (const suffix of ["", "-wal", "-shm"]) {
    if (fs.existsSync(file + suffix)) fs.renameSync(file + suffix, damagedCopy + suffix);
  }
  fs.renameSync(fresh, file);
  for (const suffix of ["-wal", "-shm"]) fs.rmSync(fresh + suffix, { force: true });
  return { kept, lost: counted ? lost : null, damagedCopy };
}

/**
 * Opens the sync server's file after checking it. A damaged file is replaced by what of it reads
 * whole, and the log says which file, what was wrong and what follows.
 */
export function openSyncStorage(file: string, log: (line: string) => void): Database.Database {
  const damage = storageDamage(file);
  if (damage.length > 0) {
    const found = damage.slice(0, 3).join("; ");
    let salvage: Salvage;
    try {
      salvage = salvageStorage(file);
    } catch (error) {
      throw new Error(
        `The sync server's storage file ${file} is damaged (${found}), and copying what still reads into a ` +
          `new file failed (${(error as Error).message}). Free space on its disk and start again, or move the ` +
          "file aside to start with an empty one: the devices then send again what they hold.",
      );
    }
    const { kept, lost, damagedCopy } = salvage;
    log(
      `sync: the storage file ${file} is damaged (${found}). ` +
        `${kept} values read whole and were kept in a new file; ${lost ?? "the others"} could not be read. ` +
        `The damaged file is kept as ${damagedCopy}. Open the app on the devices that were used, ` +
        "so they send again what is missing here; if the storage's disk reports errors, replace it.",
    );
  }
  return openDatabase(file);
}

/** How often values whose store failed are written again, while some are. */
const RETRY_MS = 2_000;

/**
 * Logs when writes stop reaching the storage and when they reach it again, and meanwhile writes
 * again, every few seconds, what the server holds in memory and could not store.
 */
export function watchStoreFailures(node: LocalNode, file: string, log: (line: string) => void) {
  const sync = node.syncManager;
  let retry: ReturnType<typeof setInterval> | undefined;
  const stop = () => {
    clearInterval(retry);
    retry = undefined;
  };
  sync.onStoreFailure = (_id, error) => {
    if (retry) return;
    log(
      `sync: could not store writes in ${file} (${(error as Error | undefined)?.message ?? "unknown error"}). ` +
        "They are not acknowledged, so the devices keep them; free space on that disk, and they are stored.",
    );
    retry = setInterval(() => {
      if (sync.retryUnstored() === 0) {
        stop();
        log("sync: storage works again; every write that had failed is stored.");
      }
    }, RETRY_MS);
    retry.unref();
  };
  return {
    get failing() {
      return retry !== undefined;
    },
    stop,
  };
}
