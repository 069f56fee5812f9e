import { readLocalStorage, useLocalStorage } from "@quendelworth/utils";
import { z } from "zod";

const storedWorkspaceId = z.string().nullable();

/** The stored workspace id, read once outside React (null when none or unreadable). */
export const storedLatestWorkspace = (): string | null => readLocalStorage("workspaceId", storedWorkspaceId);

/**
 * [stored workspace id or null, setter] over the setting "workspaceId". Its own module, so the
 * sign-in page reads and clears it without loading the sync framework.
 */
export function useLatestSelectedWorkspace() {
  const [workspaceId, setWorkspaceId] = useLocalStorage<string | null>("workspaceId", null, storedWorkspaceId);
  return [workspaceId, setWorkspaceId] as const;
}
