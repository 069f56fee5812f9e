import { configure, reset, type LogRecord } from "@logtape/logtape";
import { afterAll, beforeAll, beforeEach } from "vitest";

/** Routes every "quendelworth" record into an array for the current test file. */
export const captureLogs = (): LogRecord[] => {
  const records: LogRecord[] = [];
  beforeAll(async () => {
    await configure({
      reset: true,
      sinks: { capture: (record) => void records.push(record) },
      loggers: [
        { category: ["quendelworth"], sinks: ["capture"], lowestLevel: "trace" },
        { category: ["logtape", "meta"], sinks: [], lowestLevel: "warning" },
      ],
    });
  });
  beforeEach(() => {
    records.length = 0;
  });
  afterAll(async () => {
    await reset();
  });
  return records;
};

export const messagesOf = (records: LogRecord[]): string[] => records.map((r) => r.message.join(""));
