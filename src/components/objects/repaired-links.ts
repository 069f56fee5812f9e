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

/** How long a workspace is open before its relations are settled as a whole: the first screen comes first. */
export const WORKSPACE_SETTLE_DELAY_MS = 10_000;

/**
 * Settles every relation of the open workspace once, a while after it opens: halves of links that
 * arrived apart, links to records deleted meanwhile, tags made twice apart, keys of deleted tags.
 * The views settle what they show as they show it; this reaches what nobody opens.
 */
export function SettledRelations({ afterMs = WORKSPACE_SETTLE_DELAY_MS }: { afterMs?: number }) {
  const actions = useWorkspaceActions();
  useEffect(() => {
    if (!actions) return;
    const timer = setTimeout(() => {
      actions.repairRelations().catch((error: unknown) => logger().warn("Could not settle the workspace's links", { error }));
    }, afterMs);
    return () => clearTimeout(timer);
  }, [actions, afterMs]);
  return null;
}
