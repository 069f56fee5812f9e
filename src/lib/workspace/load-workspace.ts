import { QuendelWorkspace } from "@quendelworth/jazz-schema";
import { retryAsync, toRetryableError, tryCatchAsync, type Result } from "@quendelworth/utils";
import type { Account, co } from "jazz-tools";
import { logger } from "@/logging";

export type LoadedWorkspace = co.loaded<typeof QuendelWorkspace>;

/** Retries after the first attempt; a workspace the backend just made may take a moment to arrive. */
export const LOAD_WORKSPACE_RETRIES = 20;
export const LOAD_WORKSPACE_DELAY_MS = 50;

/** Loads a freshly created or shared workspace (top level only), retrying while it has not arrived. Never rejects. */
export const loadWorkspace =
  (loadAs: Account) =>
  async (workspaceId: string): Promise<Result<LoadedWorkspace>> => {
    const log = logger().with({ workspaceId });
    log.debug("Loading workspace");
    const attempt = () =>
      tryCatchAsync(async () => {
        let workspace: Awaited<ReturnType<typeof QuendelWorkspace.load>>;
        try {
          workspace = await QuendelWorkspace.load(workspaceId, { loadAs });
        } catch (error) {
          log.warn("Failed to load workspace, retrying...", { error });
          throw toRetryableError(error);
        }
        if (!workspace.$isLoaded) {
          log.warn("Workspace not found, retrying...");
          throw toRetryableError("Workspace not found");
        }
        return workspace as LoadedWorkspace;
      });
    const result = await retryAsync(attempt, LOAD_WORKSPACE_RETRIES, LOAD_WORKSPACE_DELAY_MS);
    if (result.error) log.warn("Workspace load unsuccessful", { error: result.error });
    else log.debug("Workspace loaded successfully");
    return result;
  };
