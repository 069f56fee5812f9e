import { initTRPC, TRPCError } from "@trpc/server";
import { ZodError } from "zod";
import type { VerifiedToken } from "../auth/verify.ts";
import type { AuthAdminClient } from "./auth-admin.ts";
import { describeIssues } from "./schemas.ts";
import type { BackendStore } from "./procedures/store.ts";
import type { RecordGuard } from "./procedures/workspaces.ts";
import type { WorkerSession } from "./procedures/worker-session.ts";
import type { WorkerAccount } from "./worker-account.ts";

/** What every procedure has: the caller's verified session token and the backend's own clients. */
export type BackendContext = {
  auth: VerifiedToken;
  admin: AuthAdminClient;
  worker: WorkerAccount;
  session: WorkerSession;
  store: BackendStore;
  guard: RecordGuard;
};

const t = initTRPC.context<BackendContext>().create({
  isDev: false,
  errorFormatter({ shape, error }) {
    if (error.code === "BAD_REQUEST" && error.cause instanceof ZodError) {
      return { ...shape, message: describeIssues(error.cause), data: { ...shape.data, issues: error.cause.issues } };
    }
    return shape;
  },
});

export const router = t.router;
export const procedure = t.procedure;

/** The answer of a procedure whose work has not been built yet; never a pretend success. */
export function notAvailableYet(what: string): never {
  throw new TRPCError({ code: "NOT_IMPLEMENTED", message: `${what} is not available yet.` });
}
