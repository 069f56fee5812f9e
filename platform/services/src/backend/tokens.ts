import * as jose from "jose";
import type { VerifiedToken } from "../auth/verify.ts";

/** The token template of the plain endpoints; the procedures take the session's default token. */
export const MAIN_TEMPLATE = "qw-main";

export type Verify = (token: string, expect?: { template?: string }) => Promise<VerifiedToken>;

export type TokenCheck =
  | { ok: true; token: VerifiedToken }
  | { ok: false; status: 401 | 503; message: string; reason: string };

export function bearerToken(header: string | null | undefined): string | undefined {
  return header?.match(/^Bearer\s+(\S+)\s*$/i)?.[1];
}

/**
 * Checks the request's bearer token: signature against the published key set,
 * expiry, issuer and template. Failures never carry the token itself.
 */
export async function checkBearer(verify: Verify, header: string | null | undefined, template?: string): Promise<TokenCheck> {
  const raw = bearerToken(header);
  if (!raw) {
    return { ok: false, status: 401, reason: "missing", message: "Not signed in: the request carries no bearer token. Sign in and try again." };
  }
  try {
    return { ok: true, token: await verify(raw, template ? { template } : {}) };
  } catch (error) {
    if (error instanceof jose.errors.JWTExpired) {
      return { ok: false, status: 401, reason: "expired", message: "The sign-in token has expired. Try again; the app fetches a fresh one." };
    }
    if (error instanceof jose.errors.JWTClaimValidationFailed && error.claim === "tpl") {
      return {
        ok: false,
        status: 401,
        reason: "template",
        message: template
          ? `This address needs a token made with the template "${template}".`
          : "This address needs the session's own token, not a template token.",
      };
    }
    if (error instanceof jose.errors.JOSEError) {
      return { ok: false, status: 401, reason: error.code, message: "The sign-in token is not valid. Sign in again." };
    }
    return {
      ok: false,
      status: 503,
      reason: "keys-unavailable",
      message: "The sign-in service cannot be reached to check the token. Make sure the local cloud is running and try again.",
    };
  }
}
