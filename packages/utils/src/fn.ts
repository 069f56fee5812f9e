import { logger } from "./logging";

/** A value or the Error that prevented it. Test `error`: non-null means failure. */
export type Result<T> = { result: T; error: null } | { result: null; error: Error };

/** Marks a failure as worth another try; the only thing `retryAsync` repeats. */
export class RetryableError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "RetryableError";
  }
}

const describe = (value: unknown): string => {
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // circular structures, BigInt: fall through
  }
  return String(value);
};

/** Any thrown value as an Error; an Error is handed through unchanged. */
export const toError = (value: unknown): Error => {
  if (value instanceof Error) return value;
  if (typeof value === "string") return new Error(value);
  return new Error(describe(value));
};

/** Any thrown value as a RetryableError; only the message of another Error is kept. */
export const toRetryableError = (value: unknown): RetryableError => {
  if (value instanceof RetryableError) return value;
  if (value instanceof Error) return new RetryableError(value.message);
  if (typeof value === "string") return new RetryableError(value);
  return new RetryableError(describe(value));
};

export const tryCatch = <T>(fn: () => T): Result<T> => {
  try {
    return { result: fn(), error: null };
  } catch (e) {
    return { result: null, error: toError(e) };
  }
};

export const tryCatchAsync = async <T>(fnOrPromise: (() => Promise<T>) | Promise<T>): Promise<Result<T>> => {
  try {
    const result = await (typeof fnOrPromise === "function" ? fnOrPromise() : fnOrPromise);
    return { result, error: null };
  } catch (e) {
    return { result: null, error: toError(e) };
  }
};

export const delay = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Runs `op` and repeats it after a fixed pause while it fails with a RetryableError,
 * at most `retries` more times. Returns the last Result.
 */
export const retryAsync = async <T>(
  op: () => Promise<Result<T>>,
  retries = 3,
  delayMs = 50,
): Promise<Result<T>> => {
  let res = await op();
  let retriesLeft = retries;
  while (res.error !== null && retriesLeft > 0) {
    if (!(res.error instanceof RetryableError)) break;
    logger().warn("Retrying operation", { retriesLeft, delayMs });
    await delay(delayMs);
    retriesLeft -= 1;
    res = await op();
  }
  return res;
};

/** A rejection handler that logs `message` at level error with the failure. */
export const logError =
  (message: string) =>
  (error: unknown): void => {
    logger().error(message, { error });
  };

export const noop = (..._args: unknown[]): void => {};

export type Debounced<A extends unknown[]> = ((...args: A) => void) & { cancel(): void };

/** Calls `fn` with the latest arguments once `ms` have passed without another call. */
export const debounce = <A extends unknown[]>(fn: (...args: A) => void, ms: number): Debounced<A> => {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const debounced = (...args: A) => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      fn(...args);
    }, ms);
  };
  debounced.cancel = () => {
    clearTimeout(timer);
    timer = undefined;
  };
  return debounced;
};
