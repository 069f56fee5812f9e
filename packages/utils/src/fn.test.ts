import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  logError,
  retryAsync,
  RetryableError,
  toError,
  toRetryableError,
  tryCatch,
  tryCatchAsync,
  type Result,
} from "./fn";
import { captureLogs, messagesOf } from "./testing/log-capture";

const logs = captureLogs();

describe("toError", () => {
  const circular: Record<string, unknown> = {};
  circular.self = circular;

  it.each([
    ["a string", "boom", "boom"],
    ["a number", 42, "42"],
    ["an object", { code: 7, why: "x" }, '{"code":7,"why":"x"}'],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
    ["a circular object", circular, "[object Object]"],
    ["a BigInt", 10n, "10"],
  ])("turns %s into an Error", (_label, value, message) => {
    const error = toError(value);
    expect(error).toBeInstanceOf(Error);
    expect(error.message).toBe(message);
  });

  it("hands an Error through unchanged, kind and stack kept", () => {
    const original = new TypeError("bad");
    expect(toError(original)).toBe(original);
    const retryable = new RetryableError("later");
    expect(toError(retryable)).toBe(retryable);
  });
});

describe("toRetryableError", () => {
  it("keeps a RetryableError as it is", () => {
    const original = new RetryableError("later");
    expect(toRetryableError(original)).toBe(original);
  });

  it.each([
    ["another Error", new TypeError("bad"), "bad"],
    ["a string", "not yet", "not yet"],
    ["an object", { id: "ws1" }, '{"id":"ws1"}'],
  ])("wraps %s, keeping only the message", (_label, value, message) => {
    const error = toRetryableError(value);
    expect(error).toBeInstanceOf(RetryableError);
    expect(error.name).toBe("RetryableError");
    expect(error.message).toBe(message);
  });
});

describe("tryCatch and tryCatchAsync", () => {
  it("return the value or the error, never throwing", async () => {
    expect(tryCatch(() => 5)).toEqual({ result: 5, error: null });
    const failed = tryCatch(() => {
      throw "nope";
    });
    expect(failed.result).toBeNull();
    expect(failed.error?.message).toBe("nope");

    expect(await tryCatchAsync(Promise.resolve("ok"))).toEqual({ result: "ok", error: null });
    expect(await tryCatchAsync(async () => "ok")).toEqual({ result: "ok", error: null });
    expect((await tryCatchAsync(Promise.reject(new Error("rejected")))).error?.message).toBe("rejected");
  });

  it("catches a synchronous throw of the function", async () => {
    const res = await tryCatchAsync((() => {
      throw new Error("sync");
    }) as () => Promise<never>);
    expect(res.error?.message).toBe("sync");
  });

  it("keeps a RetryableError thrown inside as the same object", async () => {
    const thrown = new RetryableError("not synced yet");
    const res = await tryCatchAsync(async () => {
      throw thrown;
    });
    expect(res.error).toBe(thrown);
  });
});

describe("retryAsync", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const failing = (error: Error) => vi.fn(async (): Promise<Result<number>> => ({ result: null, error }));

  const runToEnd = async <T>(promise: Promise<T>): Promise<T> => {
    await vi.runAllTimersAsync();
    return promise;
  };

  it("stops after one run on a plain Error and logs nothing", async () => {
    const error = new Error("permanent");
    const op = failing(error);
    const res = await runToEnd(retryAsync(op));
    expect(op).toHaveBeenCalledTimes(1);
    expect(res.error).toBe(error);
    expect(logs).toHaveLength(0);
  });

  it.each([
    { retries: undefined, runs: 4 },
    { retries: 0, runs: 1 },
    { retries: 1, runs: 2 },
    { retries: 20, runs: 21 },
  ])("runs an always-retryable op $runs times with retries=$retries", async ({ retries, runs }) => {
    const op = vi.fn(async (): Promise<Result<number>> => ({
      result: null,
      error: new RetryableError(`try ${op.mock.calls.length}`),
    }));
    const res = await runToEnd(retryAsync(op, retries));
    expect(op).toHaveBeenCalledTimes(runs);
    expect(res.error?.message).toBe(`try ${runs}`);
  });

  it("logs each retry with the count left and pauses delayMs between runs", async () => {
    const op = failing(new RetryableError("later"));
    const done = retryAsync(op);
    await vi.advanceTimersByTimeAsync(0);
    expect(op).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(49);
    expect(op).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(op).toHaveBeenCalledTimes(2);
    await runToEnd(done);

    expect(messagesOf(logs)).toEqual(["Retrying operation", "Retrying operation", "Retrying operation"]);
    expect(logs.map((r) => r.level)).toEqual(["warning", "warning", "warning"]);
    expect(logs.map((r) => r.properties.retriesLeft)).toEqual([3, 2, 1]);
    expect(logs.every((r) => r.properties.delayMs === 50)).toBe(true);
  });

  it("returns the first success", async () => {
    let calls = 0;
    const op = async (): Promise<Result<string>> =>
      ++calls < 3 ? { result: null, error: new RetryableError("later") } : { result: "loaded", error: null };
    expect(await runToEnd(retryAsync(op))).toEqual({ result: "loaded", error: null });
    expect(calls).toBe(3);
  });

  it("stops when a retry turns into a plain failure", async () => {
    const errors = [new RetryableError("later"), new Error("gone")];
    const op = vi.fn(async (): Promise<Result<number>> => ({ result: null, error: errors.shift() ?? new Error("x") }));
    const res = await runToEnd(retryAsync(op, 5));
    expect(op).toHaveBeenCalledTimes(2);
    expect(res.error?.message).toBe("gone");
  });
});

describe("logError", () => {
  it("logs the message at level error with the failure and the package", () => {
    const failure = new Error("y");
    logError("x")(failure);
    expect(logs).toHaveLength(1);
    expect(logs[0]!.level).toBe("error");
    expect(messagesOf(logs)).toEqual(["x"]);
    expect(logs[0]!.category).toEqual(["quendelworth", "utils"]);
    expect(logs[0]!.properties).toEqual({ error: failure, package: "@quendelworth/utils@0.4.77" });
  });
});
