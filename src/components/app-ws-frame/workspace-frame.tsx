import { QuendelWorkspace } from "@quendelworth/jazz-schema";
import { toError } from "@quendelworth/utils";
import { useNavigate } from "@tanstack/react-router";
import { useCoState } from "jazz-tools/react";
import { Component, type ErrorInfo, type ReactNode, useEffect } from "react";
import { FullContentError, FullContentLoading } from "@/components/feedback";
import { useAnalytics } from "@/lib/analytics";
import { useStartMark } from "@/lib/start-marks";
import { logger } from "@/logging";
import { useCurrentUser, useLatestSelectedWorkspace } from "@/state";

/** The frame of one workspace: its loading and access states, analytics group and the stored latest workspace. */
export function WorkspaceFrame({ workspaceId, children }: { workspaceId: string; children: ReactNode }) {
  const user = useCurrentUser();
  const navigate = useNavigate();
  const posthog = useAnalytics();
  const [storedId, setStoredId] = useLatestSelectedWorkspace();
  const workspace = useCoState(QuendelWorkspace, workspaceId);
  useStartMark("workspace-frame");
  useStartMark("workspace", workspace.$isLoaded);

  useEffect(() => {
    if (workspace.$isLoaded) posthog?.group("quendel_workspace", workspaceId, { name: workspace.name });
    if (workspaceId !== storedId) setStoredId(workspaceId);
  }, [workspace, posthog, workspaceId, storedId, setStoredId]);

  const backToList = () => void navigate({ to: "/app/mgmt/workspace-select" });
  if (!workspace.$isLoaded) {
    const state = workspace.$jazz.loadingState;
    if (state === "loading") {
      logger().debug("Workspace is loading");
      return <FullContentLoading>Loading workspace...</FullContentLoading>;
    }
    if (state === "unauthorized") {
      logger().error("User does not have access to workspace, or workspace cannot be loaded", { userId: user.id, workspaceId });
      return (
        <FullContentError
          title="Unauthorized"
          message="You do not have access to this workspace"
          actionText="Back to Workspace selection"
          onAction={backToList}
        />
      );
    }
    logger().error("Failed to load workspace");
    return <FullContentError title="Load error" message="Failed to load Workspace" actionText="Back to Workspace selection" onAction={backToList} />;
  }
  return (
    <WorkspaceErrorBoundary onBack={backToList}>
      {children}
    </WorkspaceErrorBoundary>
  );
}

type BoundaryState = { error: Error | null };

/** Catches what the workspace's views throw; stays tripped until the route is left. */
export class WorkspaceErrorBoundary extends Component<{ onBack: () => void; children: ReactNode }, BoundaryState> {
  state: BoundaryState = { error: null };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { error: toError(error) };
  }

  componentDidCatch(error: unknown, _info: ErrorInfo) {
    logger().error("Unhandled error occurred in workspace", { error });
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div className="h-full w-full bg-background">
        <FullContentError
          title="Unexpected error occurred"
          message={this.state.error.message}
          actionText="Try loading workspace again"
          onAction={this.props.onBack}
        />
      </div>
    );
  }
}
