import type { ApiResponse } from "@quendelworth/utils";
import type { Context, ErrorHandler } from "hono";
import type { ContentfulStatusCode } from "hono/utils/http-status";

// How the services fail: a `ServiceError` carries the status that answers it and a message that can
// be shown to the person as it is. Each service turns it into its own answer in one place; the
// backend's plain endpoints answer the envelope (data, or an error message).

export type ErrorStatus = ContentfulStatusCode;

/** A refusal or failure whose message can be shown as it is, with the HTTP status that answers it. */
export class ServiceError extends Error {
  constructor(
    readonly status: ErrorStatus,
    message: string,
  ) {
    super(message);
    this.name = "ServiceError";
  }
}

/** The envelope of a failure. */
export const failureBody = (message: string): ApiResponse<never> => ({ data: null, error: { message } });

/** An endpoint's answer: its status and envelope. */
export type Answer<T> = { status: ErrorStatus; body: ApiResponse<T> };

/**
 * The answer of `work`: its value as the envelope's data with `status`, or a `ServiceError`'s status
 * and message. Any other error is thrown on, for the service's handler of unexpected errors.
 */
export async function answerOf<T>(work: () => Promise<T>, status: ErrorStatus = 200): Promise<Answer<T>> {
  try {
    return { status, body: { data: await work(), error: null } };
  } catch (error) {
    if (error instanceof ServiceError) return { status: error.status, body: failureBody(error.message) };
    throw error;
  }
}

/** Writes an answer. */
export const respond = <T>(c: Context, answer: Answer<T>) => c.json(answer.body, answer.status);

/**
 * The envelope for whatever a route threw: a `ServiceError` with its status and message, anything
 * else logged and answered 500 with `internalText`.
 */
export const envelopeOnError =
  (log: (line: string) => void, service: string, internalText: string): ErrorHandler =>
  (err, c) => {
    if (err instanceof ServiceError) return c.json(failureBody(err.message), err.status);
    log(`${service}: internal error on ${c.req.method} ${c.req.path}: ${err.message}`);
    return c.json(failureBody(internalText), 500);
  };
