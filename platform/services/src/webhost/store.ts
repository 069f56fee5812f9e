import fs from "node:fs";
import path from "node:path";
import type Database from "better-sqlite3";
import { openDatabase } from "../sqlite-driver.ts";
import type { Envelope } from "./envelope.ts";

export type StoredEvent = {
  id: number;
  receivedAt: number;
  /** The ingestion path it came through, e.g. "/e/" or "/s/". */
  endpoint: string;
  event: string;
  distinctId: string | null;
  body: Record<string, unknown>;
};

export type StoredEnvelope = Envelope & { id: number; receivedAt: number; project: string };

/** Analytics events and error-monitoring envelopes, kept in the data folder. */
export class TelemetryStore {
  private readonly db: Database.Database;

  constructor(file: string) {
    fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
    // Made private before SQLite opens it, so its journal files are private too.
    fs.closeSync(fs.openSync(file, "a", 0o600));
    this.db = openDatabase(file);
    this.db.exec(`
      CREATE TABLE IF NOT EXISTS analytics_events (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        received_at INTEGER NOT NULL,
        endpoint TEXT NOT NULL,
        event TEXT NOT NULL,
        distinct_id TEXT,
        body TEXT NOT NULL
      );
      CREATE INDEX IF NOT EXISTS analytics_events_event ON analytics_events (event);
      CREATE TABLE IF NOT EXISTS error_envelopes (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        received_at INTEGER NOT NULL,
        project TEXT NOT NULL,
        header TEXT NOT NULL,
        items TEXT NOT NULL,
        item_types TEXT NOT NULL
      );
    `);
  }

  addEvents(endpoint: string, events: Record<string, unknown>[], now = Date.now()) {
    const insert = this.db.prepare(
      "INSERT INTO analytics_events (received_at, endpoint, event, distinct_id, body) VALUES (?, ?, ?, ?, ?)",
    );
    this.db.transaction(() => {
      for (const e of events) {
        const props = (e.properties ?? {}) as Record<string, unknown>;
        const distinct = e.distinct_id ?? props.distinct_id ?? e.$distinct_id;
        insert.run(now, endpoint, String(e.event ?? ""), distinct == null ? null : String(distinct), JSON.stringify(e));
      }
    })();
  }

  listEvents(filter: { event?: string } = {}): StoredEvent[] {
    const rows = (
      filter.event
        ? this.db.prepare("SELECT * FROM analytics_events WHERE event = ? ORDER BY id").all(filter.event)
        : this.db.prepare("SELECT * FROM analytics_events ORDER BY id").all()
    ) as { id: number; received_at: number; endpoint: string; event: string; distinct_id: string | null; body: string }[];
    return rows.map((r) => ({
      id: r.id,
      receivedAt: r.received_at,
      endpoint: r.endpoint,
      event: r.event,
      distinctId: r.distinct_id,
      body: JSON.parse(r.body),
    }));
  }

  addEnvelope(project: string, envelope: Envelope, now = Date.now()) {
    const types = ` ${envelope.items.map((i) => i.type).join(" ")} `;
    this.db
      .prepare("INSERT INTO error_envelopes (received_at, project, header, items, item_types) VALUES (?, ?, ?, ?, ?)")
      .run(now, project, JSON.stringify(envelope.header), JSON.stringify(envelope.items), types);
  }

  /** Envelopes in arrival order; `type` keeps those holding an item of that type. */
  listEnvelopes(filter: { type?: string } = {}): StoredEnvelope[] {
    const rows = (
      filter.type
        ? this.db.prepare("SELECT * FROM error_envelopes WHERE instr(item_types, ?) > 0 ORDER BY id").all(` ${filter.type} `)
        : this.db.prepare("SELECT * FROM error_envelopes ORDER BY id").all()
    ) as { id: number; received_at: number; project: string; header: string; items: string }[];
    return rows.map((r) => ({
      id: r.id,
      receivedAt: r.received_at,
      project: r.project,
      header: JSON.parse(r.header),
      items: JSON.parse(r.items),
    }));
  }

  close() {
    this.db.close();
  }
}
