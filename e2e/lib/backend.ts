// The backend's own account, as the local cloud keeps it, used from the test process: an outside
// caller that administers every workspace the backend made.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { QuendelWorkspace } from "@quendelworth/jazz-schema";
import type { LocalCloud } from "@quendelworth/local-cloud";
import { type ActionsWorkspace, workspaceActions, type WorkspaceActions } from "@quendelworth/shared-model";
import type { Account } from "jazz-tools";
import { startWorker } from "jazz-tools/worker";
import WebSocket from "ws";

/** The backend's account connected to the cloud's sync server; `stop` disconnects it. */
export async function backendAccount(cloud: LocalCloud): Promise<{ account: Account; stop: () => Promise<void> }> {
  const find = (dir: string): string | undefined => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const at = join(dir, entry.name);
      if (entry.isFile() && entry.name === "worker-account.json") return at;
      if (entry.isDirectory()) {
        const found = find(at);
        if (found) return found;
      }
    }
    return undefined;
  };
  const file = find(cloud.dir);
  if (!file) throw new Error(`no backend account under ${cloud.dir}`);
  const { accountID, accountSecret } = JSON.parse(readFileSync(file, "utf8"));
  const ca = cloud.cert;
  const { worker, shutdownWorker } = await startWorker({
    accountID,
    accountSecret,
    syncServer: cloud.endpoints.jazzHost,
    WebSocket: class extends WebSocket {
      constructor(url: string | URL, protocols?: string | string[]) {
        super(url, protocols, { ca });
      }
    } as never,
    skipInboxLoad: true,
    asActiveAccount: false,
  });
  return { account: worker as Account, stop: shutdownWorker };
}

/**
 * Runs `work` with the workspace's actions as the backend's account, waits until what it wrote has
 * reached the sync server, and disconnects.
 */
export async function asBackend<T>(cloud: LocalCloud, workspaceId: string, work: (actions: WorkspaceActions, account: Account) => Promise<T>): Promise<T> {
  const backend = await backendAccount(cloud);
  try {
    const workspace = await QuendelWorkspace.load(workspaceId, {
      loadAs: backend.account,
      resolve: { activityFeed: true, notes: true, tags: true, collections: true, quests: true, attachments: true },
    });
    if (!workspace.$isLoaded) throw new Error(`the backend cannot load the workspace: ${workspace.$jazz.loadingState}`);
    const actions = workspaceActions({ clerkUserId: "backend", workspace: workspace as unknown as ActionsWorkspace, loadAs: backend.account });
    const result = await work(actions, backend.account);
    await backend.account.$jazz.waitForAllCoValuesSync();
    return result;
  } finally {
    await backend.stop();
  }
}
