import type { WorkspaceActions } from "@quendelworth/shared-model";
import { useEffect, useRef } from "react";
import { logger } from "@/logging";
import { useWorkspaceActions } from "@/state";

/**
 * Settles a record's links with their other sides whenever what a view shows of them (`seen`) changes:
 * a link made or removed on another device may have arrived in part, or name a record deleted meanwhile.
 */
export function useRepairedLinks(seen: string | null, repair: (actions: WorkspaceActions) => Promise<void>) {
  const actions = useWorkspaceActions();
  const run = useRef(repair);
  run.current = repair;
  useEffect(() => {
    if (!actions || seen === null) return;
    run.current(actions).catch((error: unknown) => logger().warn("Could not settle a record's links", { error }));
  }, [actions, seen]);
}

/** The ids a list of records holds, as one text that changes when they do; null while it is not loaded. */
export const listedIds = (list: Iterable<{ $jazz: { id: string } } | null | undefined> | null | undefined) =>
  list ? [...list].map((item) => item?.$jazz.id ?? "").join(",") : null;
