import { ServiceError, type ErrorStatus } from "../http/errors.ts";

/**
 * Every failed call of the authentication service answers with this body:
 * { errors: [{ code, message, longMessage, meta? }] } where `message` is a
 * sentence to show to the person as it is.
 */
export type ApiErrorBody = {
  errors: { code: string; message: string; longMessage: string; meta?: Record<string, unknown> }[];
};

export class ApiError extends ServiceError {
  constructor(
    status: ErrorStatus,
    readonly code: string,
    message: string,
    readonly longMessage: string = message,
    readonly meta?: Record<string, unknown>,
  ) {
    super(status, message);
    this.name = "ApiError";
  }

  body(): ApiErrorBody {
    return {
      errors: [
        { code: this.code, message: this.message, longMessage: this.longMessage, ...(this.meta ? { meta: this.meta } : {}) },
      ],
    };
  }
}

export const errors = {
  badJson: () => new ApiError(400, "malformed_request", "The request could not be read. Try again."),
  bodyTooLarge: (limit: number) =>
    new ApiError(413, "request_body_too_large", `The request body is larger than the limit of ${limit} bytes.`),
  invalidEmail: () =>
    new ApiError(422, "form_param_format_invalid", "Enter a valid email address.", undefined, {
      paramName: "email_address",
    }),
  missingParam: (name: string) =>
    new ApiError(422, "form_param_missing", `Enter ${name}.`, undefined, { paramName: name }),
  invalidParam: (name: string, why: string) =>
    new ApiError(422, "form_param_invalid", why, undefined, { paramName: name }),
  strategy: () =>
    new ApiError(422, "strategy_not_allowed", 'Only sign-in by email code ("email_code") is available.'),
  emailTaken: () =>
    new ApiError(422, "form_identifier_exists", "That email address is taken. Please try another."),
  accountNotFound: () =>
    new ApiError(422, "form_identifier_not_found", "Couldn't find your account. Check the email address or sign up."),
  noAttempt: () =>
    new ApiError(422, "attempt_missing", "Start again by entering your email address."),
  noCode: () =>
    new ApiError(422, "verification_missing", "No code has been sent yet. Request a code first."),
  wrongCode: (left: number) =>
    new ApiError(
      422,
      "form_code_incorrect",
      "Incorrect code. Check the code in your email and try again.",
      `Incorrect code; ${left} attempt(s) left before a new code is needed.`,
    ),
  expiredCode: () =>
    new ApiError(422, "verification_expired", "This code has expired. Click \"Resend code\" to get a new one."),
  tooManyAttempts: () =>
    new ApiError(
      429,
      "verification_failed",
      "Too many incorrect codes. Click \"Resend code\" to get a new one.",
    ),
  alreadyVerified: () =>
    new ApiError(422, "verification_already_verified", "This code has already been used. Sign in again."),
  signedOut: () => new ApiError(401, "signed_out", "You are signed out. Sign in again."),
  sessionNotFound: () =>
    new ApiError(404, "session_not_found", "This session has ended. Sign in again."),
  templateNotFound: (name: string) =>
    new ApiError(404, "resource_not_found", `No token template named "${name}" exists.`),
  notFound: (what = "The requested resource") => new ApiError(404, "resource_not_found", `${what} was not found.`),
  adminKey: () =>
    new ApiError(401, "authorization_invalid", "The secret key is missing or wrong. Check the backend's settings."),
  publicMetadataReadOnly: () =>
    new ApiError(403, "public_metadata_read_only", "Public metadata can only be changed by the backend service."),
  forbidden: () => new ApiError(403, "authorization_invalid", "This call is not allowed here."),
};
