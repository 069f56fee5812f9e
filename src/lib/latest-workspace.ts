import { useLocalStorage } from "@quendelworth/utils";
import { z } from "zod";

const storedWorkspaceId = z.string().nullable();

/**
 * [stored workspace id or null, setter] over the setting "workspaceId". Its own module, so the
 * sign-in page reads and clears it without loading the sync framework.
 */
export function useLatestSelectedWorkspace() {
  const [workspaceId, setWorkspaceId] = useLocalStorage<string | null>("workspaceId", null, storedWorkspaceId);
  return [workspaceId, setWorkspaceId] as const;
}
