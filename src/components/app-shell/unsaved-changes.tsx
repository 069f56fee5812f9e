import { CloudAlert } from "lucide-react";
import { useEffect, useState } from "react";
import { useJazzContextValue } from "jazz-tools/react";

/** How long a change may wait for the sync server's word that it is stored before the frame says so. */
export const UNSAVED_NOTICE_MS = 8_000;

/**
 * Whether some change has waited longer than `UNSAVED_NOTICE_MS` for the sync server to say it is
 * stored. The server confirms a change only once it is in its storage, so this also shows a server
 * whose disk is full or whose storage fails.
 */
export function useChangesNotSaved(): boolean {
  const context = useJazzContextValue();
  const node = "node" in context ? context.node : undefined;
  const [waiting, setWaiting] = useState(false);
  useEffect(() => {
    if (!node) return;
    const tracker = node.syncManager.unsyncedTracker;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const stop = tracker.subscribe((synced) => {
      if (synced) {
        clearTimeout(timer);
        timer = undefined;
        setWaiting(false);
      } else {
        // counted from the first change that waits, not from the latest
        timer ??= setTimeout(() => setWaiting(!tracker.isAllSynced()), UNSAVED_NOTICE_MS);
      }
    });
    return () => {
      stop();
      clearTimeout(timer);
    };
  }, [node]);
  return waiting;
}

/** The frame's quiet notice that the latest changes are not on the sync server yet. */
export function UnsavedChangesNotice() {
  if (!useChangesNotSaved()) return null;
  return (
    <span
      role="status"
      title="The sync server has not stored your latest changes yet. They are kept on this device and sent again on their own; keep the app open until this notice goes away."
      className="flex h-6 items-center gap-1.5 rounded-md px-2 text-xs text-amber-700 dark:text-amber-400"
    >
      <CloudAlert className="h-3.5 w-3.5" />
      Changes not saved on the server yet
    </span>
  );
}
