import crypto from "node:crypto";
import type { AttemptRow } from "./db.ts";
import { type AuthContext, type OutboxMessage, newId, sha256 } from "./context.ts";
import { errors } from "./errors.ts";

const CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

type Completed = { sessionId: string; userId: string };

/** Email codes of sign-up and sign-in attempts, and the sessions they end in. */
export function codeLogic({ db, q, settings, now, print, outbox }: AuthContext) {
  function sendCode(attempt: AttemptRow) {
    const code = Array.from({ length: 6 }, () => CODE_ALPHABET[crypto.randomInt(CODE_ALPHABET.length)]).join("");
    q.setCode.run(sha256(code), now() + settings.codeTtlMs, attempt.id);
    const message: OutboxMessage = { to: attempt.email, code, purpose: attempt.kind, sentAt: now() };
    outbox.push(message);
    const minutes = Math.round(settings.codeTtlMs / 60_000);
    print(`[outbox] to ${attempt.email}: your code is ${code} (valid for ${minutes} min)`);
  }

  function check(attempt: AttemptRow, code: unknown, complete: () => Completed) {
    if (attempt.verification === "verified") throw errors.alreadyVerified();
    if (!attempt.code_hash || attempt.code_expire_at === null) throw errors.noCode();
    if (attempt.verification === "failed" || attempt.code_attempts >= settings.maxCodeAttempts) {
      throw errors.tooManyAttempts();
    }
    if (now() > attempt.code_expire_at) {
      q.setAttemptResult.run(attempt.code_attempts, "expired", null, null, attempt.id);
      throw errors.expiredCode();
    }
    if (typeof code !== "string" || code.length === 0) throw errors.missingParam("the code");
    const given = Buffer.from(sha256(code.trim().toUpperCase()), "hex");
    if (!crypto.timingSafeEqual(given, Buffer.from(attempt.code_hash, "hex"))) {
      const used = attempt.code_attempts + 1;
      const failed = used >= settings.maxCodeAttempts;
      q.setAttemptResult.run(used, failed ? "failed" : "unverified", null, null, attempt.id);
      throw failed ? errors.tooManyAttempts() : errors.wrongCode(settings.maxCodeAttempts - used);
    }
    const { sessionId, userId } = complete();
    q.setAttemptResult.run(attempt.code_attempts, "verified", sessionId, userId, attempt.id);
  }

  /**
   * Checks a code and, when it is right, runs `complete` (which makes the user
   * and session), all in one transaction. A refused code stays counted (or the
   * attempt stays expired); a `complete` that fails drops only the rows it
   * wrote. Either way the error is thrown once the transaction has committed.
   */
  function verifyCode(attempt: AttemptRow, code: unknown, complete: () => Completed) {
    let failure: unknown;
    db.transaction(() => {
      try {
        // A nested transaction is a savepoint: rolled back alone when `complete` throws.
        check(attempt, code, db.transaction(complete));
      } catch (error) {
        failure = error;
      }
    })();
    if (failure !== undefined) throw failure;
  }

  function createSession(clientId: string, userId: string) {
    const id = newId("sess");
    const t = now();
    q.insertSession.run(id, clientId, userId, t, t, t + settings.sessionTtlMs);
    return id;
  }

  return { sendCode, verifyCode, createSession };
}

export type CodeLogic = ReturnType<typeof codeLogic>;
