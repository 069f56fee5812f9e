import Database from "better-sqlite3";
import type { SQLiteDatabaseDriver } from "cojson";

/** Opens a SQLite file in WAL mode with the settings both services use. */
export function openDatabase(file: string): Database.Database {
  const db = new Database(file);
  db.pragma("journal_mode = WAL");
  db.pragma("synchronous = NORMAL");
  db.pragma("foreign_keys = ON");
  db.pragma("busy_timeout = 5000");
  return db;
}

/** The sync framework's storage driver interface over better-sqlite3. */
export class BetterSqliteDriver implements SQLiteDatabaseDriver {
  private readonly statements = new Map<string, Database.Statement>();

  constructor(private readonly db: Database.Database) {}

  private statement(sql: string): Database.Statement {
    let stmt = this.statements.get(sql);
    if (!stmt) {
      stmt = this.db.prepare(sql);
      if (!sql.trimStart().toUpperCase().startsWith("PRAGMA")) this.statements.set(sql, stmt);
    }
    return stmt;
  }

  run(sql: string, params: unknown[]): void {
    this.statement(sql).run(...params);
  }

  get<T>(sql: string, params: unknown[]): T | undefined {
    return this.statement(sql).get(...params) as T | undefined;
  }

  query<T>(sql: string, params: unknown[]): T[] {
    return this.statement(sql).all(...params) as T[];
  }

  transaction(callback: () => unknown): void {
    this.db.transaction(callback)();
  }

  closeDb(): void {
    if (!this.db.open) return;
    try {
      this.db.pragma("wal_checkpoint(TRUNCATE)");
    } catch {
      // a full disk: what is committed stays in the write-ahead log and is read from there at the next open
    }
    this.db.close();
  }
}
