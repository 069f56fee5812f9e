import { useUser } from "@quendelworth/auth-client";
import { parseUserPublicMetadata } from "@quendelworth/shared-model";
import { Link, useMatches, useParams, useSearch } from "@tanstack/react-router";
import { Users } from "lucide-react";
import type { ReactNode } from "react";
import { UpdateStatus } from "@/components/app-auto-update/update-status";
import { AppMainTitle, controlsAtRight, locationKind, ShellShell } from "@/components/app-shell/frame";
import { LoggedInSettingsMenu } from "@/components/app-shell/settings-menu";
import { UnsavedChangesNotice } from "@/components/app-shell/unsaved-changes";
import { ShortcutStringDisplay } from "@/components/gen-keyboard-shortcuts";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { useHotkeys } from "@/hotkeys";
import { useCoreAppNavActions } from "@/lib/nav-actions";
import { cn } from "@/lib/utils";
import { useCoreAppState } from "@/state";

// The signed-in frame's header: its workspace buttons need the workspace state, which the sign-in
// page's frame does without.

const HEADER_BUTTON = "h-5";

function WorkspaceButtons() {
  const actions = useCoreAppNavActions();
  const hotkeys = useHotkeys();
  const params = useParams({ strict: false }) as { workspaceId?: string };
  const search = useSearch({ strict: false }) as { focus?: string; mode?: string };
  const buttons: { label: string; run: () => void; shortcut: string }[] = [];
  if (params.workspaceId) buttons.push({ label: "New Note", run: actions.newNote, shortcut: hotkeys.newNote });
  buttons.push({ label: "Open Note", run: actions.selectNote, shortcut: hotkeys.selectNote });
  buttons.push({
    label: search.focus === "chat" ? "Focus Note" : "Focus Chat",
    run: actions.toggleFocus,
    shortcut: hotkeys.toggleFocus,
  });
  buttons.push({
    label: search.mode === "focus" ? "Journal mode" : "Focus mode",
    run: actions.toggleMode,
    shortcut: hotkeys.toggleMode,
  });
  return (
    <>
      {buttons.map((b) => (
        <Button key={b.shortcut} variant="ghost" size="xs" className={HEADER_BUTTON} onClick={b.run}>
          {b.label}
          <ShortcutStringDisplay shortcutStr={b.shortcut} />
        </Button>
      ))}
    </>
  );
}

function InvitationsButton() {
  const { user } = useUser();
  const count = parseUserPublicMetadata(user?.publicMetadata).jazzWorkspaceInvitations.length;
  if (!user || count === 0) return null;
  return (
    <Button variant="ghost" size="xs" className={HEADER_BUTTON} asChild>
      <Link to="/app/mgmt/workspace-select">
        <Users />
        Invitations
        <Badge variant="secondary" className="rounded-full px-1.5 py-0 text-xs">
          {count}
        </Badge>
      </Link>
    </Button>
  );
}

function LoggedInSideComponent() {
  const isInFocus = useCoreAppState((s) => s.isInFocus);
  const toggleMainWindow = useCoreAppState((s) => s.toggleMainWindow);
  const hotkeys = useHotkeys();
  const kind = locationKind(useMatches().map((m) => m.routeId as string));
  return (
    <div
      className={cn(
        "flex h-8 items-center gap-2 overflow-hidden",
        controlsAtRight() ? "mr-1 flex-row" : "ml-1 flex-row-reverse",
      )}
    >
      <UnsavedChangesNotice />
      <UpdateStatus />
      <InvitationsButton />
      {isInFocus && kind === "workspace" && <WorkspaceButtons />}
      {!isInFocus && (
        <Button variant="ghost" size="xs" className={HEADER_BUTTON} onClick={() => void toggleMainWindow()}>
          Focus App
          <ShortcutStringDisplay shortcutStr={hotkeys.toggleVisibility} />
        </Button>
      )}
      <LoggedInSettingsMenu />
    </div>
  );
}

/** The frame around every signed-in page. */
export function AppLoggedInMinShell({ children }: { children?: ReactNode }) {
  return <ShellShell header={<AppMainTitle side={<LoggedInSideComponent />} />}>{children}</ShellShell>;
}
