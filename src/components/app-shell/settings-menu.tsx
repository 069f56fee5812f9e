import { type Clerk, isClerkAPIResponseError, useClerk } from "@quendelworth/auth-client";
import { logError } from "@quendelworth/utils";
import { Link, useParams } from "@tanstack/react-router";
import { Cog, ExternalLink, LayoutGrid, LogOut, Power, RotateCw, Upload, User } from "lucide-react";
import { type ReactNode, useState } from "react";
import { DropdownModeToggle } from "@/components/theme";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { APP_VERSION, PROFILE_URL, WEB_APP_URL } from "@/env";
import { toast } from "@/hooks/use-toast";
import { invoke } from "@/lib/desktop";
import { settlePendingWrites } from "@/lib/pending-writes";
import { cn } from "@/lib/utils";
import { logger } from "@/logging";

const ICON = "flex w-5 shrink-0 justify-center text-primary [&_svg]:size-4";

function Item({ icon, children, external }: { icon: ReactNode; children: ReactNode; external?: boolean }) {
  return (
    <>
      <span className={ICON}>{icon}</span>
      <span className="grow">{children}</span>
      {external && <ExternalLink className="size-3 text-muted-foreground" aria-label="opens in the browser" />}
    </>
  );
}

// both first let the last changes be kept and sent, for at most END_SETTLE_MS
function restartApp() {
  void settlePendingWrites().then(() => invoke("plugin:process|restart", {}).catch(logError("RestartAppButton: failed to restart app")));
}

/**
 * Signs out. The session ends on this device whatever the sign-in service says; when it cannot be
 * reached, the person learns that it is told later.
 */
function signOut(clerk: Clerk) {
  clerk.signOut({ redirectUrl: "/signin" }).catch((error: unknown) => {
    logger().warn("Sign-out did not reach the sign-in service", { error: String(error) });
    // a refusal of the service: it holds no session of this device
    if (isClerkAPIResponseError(error) && error.status < 500) return;
    toast({
      title: "Signed out on this device",
      description: "The sign-in service could not be reached. Your session there ends as soon as it can be reached again.",
    });
  });
}

function shutdownApp() {
  void settlePendingWrites().then(() => invoke("plugin:process|exit", { code: 0 }).catch(logError("Failed to shut down the app")));
}

/** "System": theme, restart, shutdown, then the version item with its dialog. */
function SystemItems({ onVersion }: { onVersion: () => void }) {
  return (
    <>
      <DropdownMenuLabel>System</DropdownMenuLabel>
      <DropdownModeToggle />
      <DropdownMenuItem onSelect={restartApp}>
        <Item icon={<RotateCw />}>Restart</Item>
      </DropdownMenuItem>
      <DropdownMenuItem onSelect={shutdownApp}>
        <Item icon={<Power />}>Shutdown</Item>
      </DropdownMenuItem>
      <DropdownMenuSeparator />
      <DropdownMenuItem onSelect={onVersion}>
        <span>
          <span className="font-semibold">Version:</span> {APP_VERSION}
        </span>
      </DropdownMenuItem>
    </>
  );
}

function VersionDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Version Info</DialogTitle>
          <DialogDescription>Current Version: {APP_VERSION}</DialogDescription>
        </DialogHeader>
      </DialogContent>
    </Dialog>
  );
}

function Menu({ children, triggerClassName }: { children: (openVersion: () => void) => ReactNode; triggerClassName?: string }) {
  const [versionOpen, setVersionOpen] = useState(false);
  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger
          aria-label="Settings"
          className={cn("flex size-6 items-center justify-center rounded-md hover:bg-accent", triggerClassName)}
        >
          <Cog className="size-4" />
        </DropdownMenuTrigger>
        <DropdownMenuContent className="w-64" align="end">
          {children(() => setVersionOpen(true))}
        </DropdownMenuContent>
      </DropdownMenu>
      <VersionDialog open={versionOpen} onOpenChange={setVersionOpen} />
    </>
  );
}

/** The settings menu of a signed-in page. */
export function LoggedInSettingsMenu() {
  const clerk = useClerk();
  const { workspaceId } = useParams({ strict: false }) as { workspaceId?: string };
  return (
    <Menu>
      {(openVersion) => (
        <>
          {workspaceId && (
            <DropdownMenuItem asChild>
              <a href={`${WEB_APP_URL}/${workspaceId}/import`} target="_blank" rel="noreferrer">
                <Item icon={<Upload />} external>
                  Import Notes
                </Item>
              </a>
            </DropdownMenuItem>
          )}
          <DropdownMenuSeparator />
          <DropdownMenuLabel>My Account</DropdownMenuLabel>
          <DropdownMenuItem asChild>
            <a href={PROFILE_URL} target="_blank" rel="noreferrer">
              <Item icon={<User />} external>
                Account
              </Item>
            </a>
          </DropdownMenuItem>
          <DropdownMenuItem asChild>
            <Link to="/app/mgmt/workspace-select">
              <Item icon={<LayoutGrid />}>Workspaces</Item>
            </Link>
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={() => signOut(clerk)}>
            <Item icon={<LogOut />}>Sign out</Item>
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <SystemItems onVersion={openVersion} />
        </>
      )}
    </Menu>
  );
}

/** The settings menu of the sign-in page. */
export function LoggedOutSettingsMenu() {
  return <Menu triggerClassName="mr-1">{(openVersion) => <SystemItems onVersion={openVersion} />}</Menu>;
}
