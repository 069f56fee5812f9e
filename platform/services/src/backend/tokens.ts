import * as jose from "jose";
import type { VerifiedToken } from "../auth/verify.ts";
import { AuthAdminError, type AuthAdminClient } from "./auth-admin.ts";

/** The token template of the plain endpoints; the procedures take the session's default token. */
export const MAIN_TEMPLATE = "qw-main";

export type Verify = (token: string, expect?: { template?: string }) => Promise<VerifiedToken>;

export type TokenCheck =
  | { ok: true; token: VerifiedToken }
  | { ok: false; status: 401 | 503; message: string; reason: string };

/** A well-made token of a session that was signed out of (or has expired, or never was). */
export class SessionEnded extends Error {
  constructor() {
    super("the token's session has ended");
    this.name = "SessionEnded";
  }
}

/**
 * Verification that also asks the authentication service, on every call, whether the token's
 * session still stands: signing out ends the session there, and its tokens stop working at once
 * rather than when they expire.
 */
export function withLiveSession(verify: Verify, admin: Pick<AuthAdminClient, "getSession">): Verify {
  return async (token, expect) => {
    const verified = await verify(token, expect);
    let session;
    try {
      session = await admin.getSession(verified.sessionId);
    } catch (error) {
      if (error instanceof AuthAdminError && error.status === 404) throw new SessionEnded();
      throw error;
    }
    if (session.status !== "active" || session.userId !== verified.userId) throw new SessionEnded();
    return verified;
  };
}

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
    if (error instanceof SessionEnded) {
      return { ok: false, status: 401, reason: "session-ended", message: "You have signed out of this session. Sign in again." };
    }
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
