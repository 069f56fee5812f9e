import { getLogger, reset } from "@logtape/logtape";
import { _INTERNAL_flushLogsBuffer, createTransport, parseEnvelope } from "@sentry/core";
import * as Sentry from "@sentry/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { attachErrorMonitor, configureLogging } from "@/lib/log-sinks";
import { logError, logger } from "@/logging";

type Item = [{ type: string }, any];

// Everything the SDK hands to its transport, item by item.
let items: Item[] = [];

function startSentry() {
  items = [];
  Sentry.getIsolationScope().clear();
  Sentry.getCurrentScope().clear();
  Sentry.init({
    dsn: "https://0123456789abcdef0123456789abcdef@127.0.0.1/42",
    enableLogs: true,
    defaultIntegrations: false,
    integrations: [],
    transport: (options) =>
      createTransport(options, async (request) => {
        const [, envelopeItems] = parseEnvelope(request.body);
        items.push(...(envelopeItems as unknown as Item[]));
        return { statusCode: 200 };
      }),
  });
  attachErrorMonitor(Sentry);
}

async function sent() {
  const client = Sentry.getClient()!;
  _INTERNAL_flushLogsBuffer(client);
  await Sentry.flush(2000);
  const logs = items.filter(([h]) => h.type === "log").flatMap(([, p]) => p.items);
  const events = items.filter(([h]) => h.type === "event").map(([, p]) => p);
  return { logs, events };
}

/** Sends a probe event and returns the breadcrumbs it carries. */
async function breadcrumbs() {
  Sentry.captureMessage("probe");
  const { events } = await sent();
  const probe = events.find((e) => e.message === "probe");
  return (probe?.breadcrumbs ?? []) as { level: string; message: string; data?: Record<string, unknown> }[];
}

const attr = (log: any, key: string) => log.attributes?.[key]?.value;
const consoleMethods = ["debug", "info", "log", "warn", "error"] as const;

describe("error-monitoring sink in a prod build", () => {
  let consoleSpies: ReturnType<typeof vi.spyOn>[];

  beforeEach(async () => {
    startSentry();
    await configureLogging("prod", { reset: true });
    consoleSpies = consoleMethods.map((m) => vi.spyOn(console, m).mockImplementation(() => {}));
  });
  afterEach(async () => {
    consoleSpies.forEach((s) => s.mockRestore());
    await reset();
  });

  it("sends an info record as an info log entry and a breadcrumb, and nothing to the console", async () => {
    logger().info("Saved note", { noteId: "n1" });
    const { logs } = await sent();
    expect(logs).toHaveLength(1);
    expect(logs[0]).toMatchObject({ level: "info", body: "Saved note" });
    expect(attr(logs[0], "noteId")).toBe("n1");
    expect(attr(logs[0], "package")).toBe("@quendelworth/frontend-native-2@0.4.78");
    expect(attr(logs[0], "env")).toBe("client");
    expect(await breadcrumbs()).toEqual([
      expect.objectContaining({ level: "info", message: "Saved note", data: expect.objectContaining({ noteId: "n1" }) }),
    ]);
    for (const spy of consoleSpies) expect(spy).not.toHaveBeenCalled();
  });

  it("turns logError('x') with Error 'y' into an error entry and a captured exception with the extra data", async () => {
    logError("x")(new Error("y"));
    const { logs, events } = await sent();
    expect(logs).toEqual([expect.objectContaining({ level: "error", body: "x" })]);
    expect(events).toHaveLength(1);
    const event = events[0];
    expect(event.exception.values[0]).toMatchObject({ type: "Error", value: "y" });
    expect(event.extra).toEqual({
      message: "x",
      package: "@quendelworth/frontend-native-2@0.4.78",
      env: "client",
    });
    expect(await breadcrumbs()).toEqual([]);
  });

  it.each([
    // level written, Sentry log level, breadcrumb level
    ["error", "error", "error"],
    ["trace", "trace", "debug"],
    ["debug", "debug", "debug"],
    ["warning", "warn", "warning"],
    ["fatal", "fatal", "fatal"],
  ] as const)("maps a %s record without `error` to a %s entry and a %s breadcrumb", async (level, logLevel, crumbLevel) => {
    const l = logger();
    const write = { error: l.error, trace: l.trace, debug: l.debug, warning: l.warn, fatal: l.fatal }[level].bind(l);
    write("Something happened", { count: 2 });
    const { logs, events } = await sent();
    expect(logs).toEqual([expect.objectContaining({ level: logLevel, body: "Something happened" })]);
    expect(events).toEqual([]);
    expect(await breadcrumbs()).toEqual([expect.objectContaining({ level: crumbLevel, message: "Something happened" })]);
  });

  it("writes interpolated values as JSON", async () => {
    logger().info("Opened {name} with {ids}", { name: "ab", ids: [1, 2] });
    const { logs } = await sent();
    expect(logs[0].body).toBe('Opened "ab" with [1,2]');
    expect((await breadcrumbs())[0]?.message).toBe('Opened "ab" with [1,2]');
  });

  it.each([
    ["a note's markdown", "warn", { mdStr: "Project Falcon kickoff", tokens: [{ raw: "Project Falcon kickoff" }] }],
    ["a tool call's input and output", "error", { toolName: "t", input: { text: "Project Falcon kickoff" }, output: "Project Falcon kickoff", error: new Error("e") }],
  ] as const)("leaves %s out of log entries, exceptions and breadcrumbs, keeping its size", async (_, level, properties) => {
    logger()[level]("Something about a note", { ...properties, noteId: "n1" });
    const { logs, events } = await sent();
    const everything = JSON.stringify([logs, events, await breadcrumbs()]);
    expect(everything).not.toContain("Falcon");
    expect(everything).toContain("characters left out");
    expect(attr(logs[0], "noteId")).toBe("n1");
  });

  it("reaches every quendelworth category, not others", async () => {
    getLogger(["quendelworth", "utils"]).debug("from a package");
    getLogger(["elsewhere"]).error("not ours");
    const { logs } = await sent();
    expect(logs.map((l: any) => l.body)).toEqual(["from a package"]);
  });
});

describe("console sink", () => {
  afterEach(async () => {
    vi.restoreAllMocks();
    await reset();
  });

  it.each([
    ["dev", 1],
    ["stg", 1],
    ["prod", 0],
  ] as const)("in %s writes %i console lines per record", async (environment, lines) => {
    startSentry();
    await configureLogging(environment, { reset: true });
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    logger().info("hello");
    expect(info).toHaveBeenCalledTimes(lines);
  });
});

describe("records before error monitoring has started", () => {
  afterEach(async () => {
    vi.restoreAllMocks();
    await reset();
  });

  // a fresh sink module: nothing attached yet, as at start-up
  async function freshSinks() {
    vi.resetModules();
    return import("@/lib/log-sinks");
  }

  it("wait, and reach error monitoring in their order once it starts, before later records", async () => {
    const sinks = await freshSinks();
    await sinks.configureLogging("prod", { reset: true });
    logger().info("first");
    logError("second")(new Error("boom"));
    startSentry(); // attaches the test file's module, not the fresh one
    expect((await sent()).logs).toEqual([]);
    sinks.attachErrorMonitor(Sentry);
    logger().warn("third");
    const { logs, events } = await sent();
    expect(logs.map((l: any) => [l.level, l.body])).toEqual([
      ["info", "first"],
      ["error", "second"],
      ["warn", "third"],
    ]);
    expect(events.map((e) => e.exception.values[0].value)).toEqual(["boom"]);
  });

  it("are dropped when error monitoring cannot start, and none are kept after", async () => {
    const sinks = await freshSinks();
    await sinks.configureLogging("prod", { reset: true });
    logger().info("before");
    sinks.errorMonitorUnavailable();
    logger().info("after");
    startSentry();
    sinks.attachErrorMonitor(Sentry);
    expect((await sent()).logs).toEqual([]);
  });
});

describe("the shell's log file", () => {
  let invoke: ReturnType<typeof vi.fn>;
  beforeEach(async () => {
    startSentry();
    invoke = vi.fn(async () => null);
    Object.defineProperty(window, "__DESKTOP__", { value: { core: { invoke } }, configurable: true });
    await configureLogging("prod", { reset: true });
  });
  afterEach(async () => {
    Reflect.deleteProperty(window, "__DESKTOP__");
    await reset();
  });

  it("gets warnings and errors with their text and error, and no other property", async () => {
    logger().info("opened {id}", { id: "n1" });
    logger().debug("details");
    logger().warning("slow sync of {id}", { id: "n1", token: "sk_secret" });
    logError("Couldn't save the note")(new TypeError("it broke"));
    getLogger(["logtape", "meta"]).error("a sink failed");
    expect(invoke.mock.calls).toEqual([
      ["write_log", { level: "warning", text: 'quendelworth.notes-app: slow sync of "n1"' }],
      ["write_log", { level: "error", text: "quendelworth.notes-app: Couldn't save the note (TypeError: it broke)" }],
      ["write_log", { level: "error", text: "logtape.meta: a sink failed" }],
    ]);
  });

  it("drops a record the shell refuses without logging again", async () => {
    invoke.mockRejectedValue(new Error("no shell"));
    logger().error("once");
    await invoke.mock.results[0]?.value.catch(() => {});
    await Promise.resolve();
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});
