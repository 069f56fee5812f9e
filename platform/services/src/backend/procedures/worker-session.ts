import type { Account } from "jazz-tools";
import type { startWorker } from "jazz-tools/worker";
import WebSocket from "ws";
import type { WorkerAccount } from "../worker-account.ts";

export type WorkerSession = {
  /** The backend's own account, connected to the sync server; started on first use. */
  account(): Promise<Account>;
  close(): Promise<void>;
};

/** A WebSocket class that trusts the local certificate. */
const trusting = (ca: string | undefined) =>
  class extends WebSocket {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols, { ca });
    }
  };

/** One connection of the worker account for the life of the backend, shared by every procedure. */
export function workerSession(opts: { worker: WorkerAccount; syncUrl: string; ca?: string }): WorkerSession {
  let started: ReturnType<typeof startWorker> | undefined;
  // The worker library loads with the first use, not when the backend starts.
  const start = () =>
    (started ??= import("jazz-tools/worker")
      .then(({ startWorker }) =>
        startWorker({
          accountID: opts.worker.accountID,
          accountSecret: opts.worker.accountSecret,
          syncServer: opts.syncUrl,
          WebSocket: trusting(opts.ca) as never,
          skipInboxLoad: true,
          asActiveAccount: false,
        }),
      )
      .catch((error: unknown) => {
        started = undefined;
        throw error;
      }));
  return {
    async account() {
      return (await start()).worker as Account;
    },
    async close() {
      const running = started;
      started = undefined;
      if (!running) return;
      try {
        await (await running).shutdownWorker();
      } catch {
        // A worker that never connected has nothing to flush.
      }
    },
  };
}
