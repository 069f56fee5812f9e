import type { LocalNode } from "cojson";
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

/** The longest wait for the sync server's time: its pings come every 1.5 s. */
const SERVER_TIME_WAIT_MS = 5_000;

/**
 * Waits until a ping of the sync server has told the node the server's time (the first one reaches the
 * node only once the account has loaded), so that no write is stamped by this machine's clock alone.
 * A server that sends no time leaves the node on its own clock after the wait.
 */
async function serverTimeKnown(node: LocalNode) {
  const started = performance.now();
  while (node.getClockOffsetDiagnostics().sampleCount === 0 && performance.now() - started < SERVER_TIME_WAIT_MS) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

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
          // stamps its writes with the sync server's time, whatever this machine's clock says
          experimental_clockSyncFromServerPings: true,
        }),
      )
      .then(async (worker) => {
        await serverTimeKnown(worker.worker.$jazz.localNode);
        return worker;
      })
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
