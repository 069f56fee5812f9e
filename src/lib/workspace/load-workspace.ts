import { QuendelWorkspace } from "@quendelworth/jazz-schema";
import { actionsWorkspaceResolve } from "@quendelworth/shared-model";
import { RetryableError, retryAsync, toRetryableError, tryCatchAsync, type Result } from "@quendelworth/utils";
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

/** How long a deep load is repeated while only parts of its record have arrived: about 15 s. */
export const ARRIVAL_RETRIES = 60;
export const ARRIVAL_DELAY_MS = 250;

/**
 * A deep load (`deep`) that is repeated while the record itself reads (`shallow`) but parts it resolves
 * have not arrived yet: the replica can hold a record before all its changes, after a reload mid-sync or
 * when the program ended before the replica kept everything, and the rest comes from the sync service.
 * Resolves to the last attempt: not loaded when the record itself does not read (no access, not found)
 * or its parts never came. A load that throws rejects.
 */
export async function loadArrived<T extends { $isLoaded: boolean }>(
  deep: () => Promise<T>,
  shallow: () => Promise<{ $isLoaded: boolean }>,
  retries = ARRIVAL_RETRIES,
  delayMs = ARRIVAL_DELAY_MS,
): Promise<T> {
  let last: T | undefined;
  const { error } = await retryAsync(
    () =>
      tryCatchAsync(async () => {
        last = await deep();
        if (!last.$isLoaded && (await shallow()).$isLoaded) throw toRetryableError("Parts of the record have not arrived yet");
        return last;
      }),
    retries,
    delayMs,
  );
  if (error && !(error instanceof RetryableError)) throw error;
  return last!;
}

/** The workspace with every list an action layer writes, as `loadArrived` loads it. */
export const loadWorkspaceLists = (loadAs: Account, workspaceId: string) =>
  loadArrived(
    () => QuendelWorkspace.load(workspaceId, { loadAs, resolve: actionsWorkspaceResolve }),
    () => QuendelWorkspace.load(workspaceId, { loadAs }),
  );
