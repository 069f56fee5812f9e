import { configure, getConsoleSink, type LogLevel, type LogRecord, type Sink } from "@logtape/logtape";
import type * as Sentry from "@sentry/react";
import type { Environment } from "@/env";
import { invoke, isDesktop } from "@/lib/desktop";

/** What the error-monitoring sink calls; the SDK itself loads after the first render. */
export type ErrorMonitor = Pick<typeof Sentry, "logger" | "captureException" | "addBreadcrumb">;

type SentryLogLevel = "trace" | "debug" | "info" | "warn" | "error" | "fatal";

const SENTRY_LOG_LEVEL: Record<LogLevel, SentryLogLevel> = {
  trace: "trace",
  debug: "debug",
  info: "info",
  warning: "warn",
  error: "error",
  fatal: "fatal",
};

const BREADCRUMB_LEVEL: Record<LogLevel, Sentry.SeverityLevel> = {
  trace: "debug",
  debug: "debug",
  info: "info",
  warning: "warning",
  error: "error",
  fatal: "fatal",
};

function jsonText(value: unknown): string {
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/** A record's message: literal pieces as they are, interpolated values as JSON. */
export function recordText(message: readonly unknown[]): string {
  return message.map((piece, i) => (i % 2 === 0 ? String(piece) : jsonText(piece))).join("");
}

/**
 * Properties that carry what a person wrote (a note's markdown and its tokens, a tool call's input
 * and output): error monitoring gets only their size, the console the whole value.
 */
const PERSON_TEXT_PROPERTIES: ReadonlySet<string> = new Set(["mdStr", "tokens", "input", "output"]);

function sizeOf(value: unknown): string {
  const text = typeof value === "string" ? value : jsonText(value);
  return `[${text.length} characters left out]`;
}

/** A record's properties as error monitoring may hold them. */
export function monitoredProperties(properties: Record<string, unknown>): Record<string, unknown> {
  if (!Object.keys(properties).some((key) => PERSON_TEXT_PROPERTIES.has(key))) return properties;
  return Object.fromEntries(
    Object.entries(properties).map(([key, value]) => [key, PERSON_TEXT_PROPERTIES.has(key) ? sizeOf(value) : value]),
  );
}

function send(monitor: ErrorMonitor, record: LogRecord): void {
  const text = recordText(record.message);
  const properties = monitoredProperties(record.properties);
  monitor.logger[SENTRY_LOG_LEVEL[record.level]](text, properties);
  if (record.level === "error" && "error" in properties) {
    const { error, ...rest } = properties;
    monitor.captureException(error, { extra: { message: text, ...rest } });
  } else {
    monitor.addBreadcrumb({ data: properties, message: text, level: BREADCRUMB_LEVEL[record.level] });
  }
}

// Records wait here, in order, until error monitoring has started; a start-up that logs without
// end keeps the first ones.
const MAX_WAITING = 1000;
let monitor: ErrorMonitor | null = null;
let waiting: LogRecord[] | null = [];

/** Error monitoring has started: the records that waited go first, then every record as it comes. */
export function attachErrorMonitor(started: ErrorMonitor): void {
  monitor = started;
  const queued = waiting ?? [];
  waiting = null;
  for (const record of queued) send(started, record);
}

/** Error monitoring will not start (its SDK failed to load): records stop waiting for it. */
export function errorMonitorUnavailable(): void {
  monitor = null;
  waiting = null;
}

/** Sends every record to error monitoring: a log entry, then an exception or a breadcrumb. */
export function getSentrySink(): Sink {
  return (record: LogRecord) => {
    if (monitor) send(monitor, record);
    else if (waiting && waiting.length < MAX_WAITING) waiting.push(record);
  };
}

const FILE_LEVELS: ReadonlySet<LogLevel> = new Set(["warning", "error", "fatal"]);

/** What of an error goes into the log file: its name and message, no properties. */
function errorText(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return jsonText(error);
}

/**
 * Sends warning and error records to the shell's log file: the category, the message and an
 * attached error's name and message; no other property, so nothing a record carries besides its
 * text reaches the disk. A record the shell cannot take is dropped without a new record.
 */
export function getFileSink(): Sink {
  return (record: LogRecord) => {
    if (!FILE_LEVELS.has(record.level) || !isDesktop()) return;
    const error = "error" in record.properties ? ` (${errorText(record.properties.error)})` : "";
    const text = `${record.category.join(".")}: ${recordText(record.message)}${error}`;
    invoke("write_log", { level: record.level, text }).catch(() => {});
  };
}

/** Configures the sinks; the console gets records only in "dev" and "stg". */
export async function configureLogging(environment: Environment, options: { reset?: boolean } = {}): Promise<void> {
  const toConsole = environment === "dev" || environment === "stg";
  const consoleSink = getConsoleSink();
  await configure({
    reset: options.reset ?? false,
    sinks: {
      console: (record) => {
        if (toConsole) consoleSink(record);
      },
      sentry: getSentrySink(),
      file: getFileSink(),
    },
    loggers: [
      { category: ["quendelworth"], sinks: ["console", "sentry", "file"], lowestLevel: "trace" },
      { category: ["logtape", "meta"], sinks: ["console", "sentry", "file"], lowestLevel: "warning" },
    ],
  });
}
