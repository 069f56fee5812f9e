import type { ApiErrorJSON } from "./json.ts";

/** A refusal answered by the authentication service; `message` is the text to show the person. */
export class ClerkAPIResponseError extends Error {
  readonly clerkError = true;
  readonly status: number;
  readonly errors: ApiErrorJSON[];

  constructor(status: number, errors: ApiErrorJSON[]) {
    super(errors[0]?.message ?? `The sign-in service refused the request (${status}). Try again.`);
    this.name = "ClerkAPIResponseError";
    this.status = status;
    this.errors = errors;
  }

  override toString() {
    const codes = this.errors.map((e) => e.code).join(", ");
    return `${this.name}: ${this.message} (status ${this.status}${codes ? `, ${codes}` : ""})`;
  }
}

/** Whether an error is an API response error of the authentication service. */
export function isClerkAPIResponseError(error: unknown): error is ClerkAPIResponseError {
  if (error instanceof ClerkAPIResponseError) return true;
  const e = error as { clerkError?: unknown; errors?: unknown } | null;
  return !!e && typeof e === "object" && e.clerkError === true && Array.isArray(e.errors);
}
