import { useOrganizationList, useUser } from "@quendelworth/auth-client";
import { parseOrgPublicMetadata, parseUserPublicMetadata } from "@quendelworth/shared-model";
import { RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";
import { useSyncAccount } from "@/lib/workspace/account";
import { proveAccountOwner } from "@/lib/workspace/account-binding";
import { linkWorkspaceIds, loadedIds, removeDuplicateWorkspaces } from "@/lib/workspace/account-workspaces";
import { loadWorkspace } from "@/lib/workspace/load-workspace";
import { logger, reportErrorToUser } from "@/logging";
import type { LoadedUserRoot } from "@/state";

export const SYNC_DEBOUNCE_MS = 50;
export const SPINNER_MIN_MS = 500;

/**
 * Links the workspaces that the user's and their organisations' metadata name
 * to the account root, once per visit and again on each resync; renders the resync button.
 */
export function WorkspaceDataSync({ userRoot }: { userRoot: LoadedUserRoot }) {
  const { user } = useUser();
  const { isLoaded, userMemberships } = useOrganizationList({ userMemberships: { pageSize: 100 } });
  const account = useSyncAccount();
  const [inProgress, setInProgress] = useState(false);
  const [spinner, setSpinner] = useState(false);
  const [triggered, setTriggered] = useState(false);
  // The timer reads the latest values; the flags also live in refs so a run sees its own marks at once.
  const flags = useRef({ inProgress: false, triggered: false });
  const memberships = userMemberships.data;
  // The organisation list counts as loaded once its first page has come (or failed).
  const orgListLoaded = isLoaded && !userMemberships.isLoading;

  useEffect(() => {
    const timer = setTimeout(() => {
      if (!orgListLoaded || !user || !account) return;
      if (flags.current.inProgress || flags.current.triggered) return;
      flags.current = { inProgress: true, triggered: true };
      setInProgress(true);
      setTriggered(true);
      setSpinner(true);
      setTimeout(() => setSpinner(false), SPINNER_MIN_MS);
      const log = logger().getChild("workspace-sync");
      log.debug("Syncing workspaces with the user's metadata");
      const list = userRoot.workspaces;
      const knownIds = new Set(loadedIds(list));
      const load = loadWorkspace(account);
      const orgIds = (memberships ?? []).map((m) => parseOrgPublicMetadata(m.organization.publicMetadata).jazzWorkspaceIds);
      // So that the backend can add this account to a team workspace an admin creates.
      void proveAccountOwner(account, user.id).catch((error: unknown) => log.warn("Could not name the user in the account's profile", { error }));
      (async () => {
        await linkWorkspaceIds({ ids: parseUserPublicMetadata(user.publicMetadata).jazzWorkspaceIds, knownIds, list, load, log });
        for (const ids of orgIds) await linkWorkspaceIds({ ids, knownIds, list, load, log });
        removeDuplicateWorkspaces(list, log);
        log.debug("Finished workspace sync");
      })()
        .catch(reportErrorToUser("Failed to sync workspaces"))
        .finally(() => {
          flags.current.inProgress = false;
          setInProgress(false);
        });
    }, SYNC_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [userRoot, triggered, user, memberships, orgListLoaded, inProgress, account]);

  const spinning = inProgress || spinner;
  const resync = () => {
    setSpinner(true);
    const reload = user ? user.reload() : Promise.resolve();
    void reload
      .catch(() => {})
      .finally(() => {
        flags.current.triggered = false;
        setTriggered(false);
      });
  };

  return (
    <Button variant="ghost" size="sm" disabled={spinning} onClick={resync}>
      <RefreshCw className={cn("h-4 w-4", spinning && "animate-spin")} />
      <span className="sr-only">{spinning ? "Syncing workspaces" : "Resync workspaces"}</span>
    </Button>
  );
}
