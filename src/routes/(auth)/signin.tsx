import { useUser } from "@quendelworth/auth-client";
import { createFileRoute, Navigate } from "@tanstack/react-router";
import { useEffect } from "react";
import { AppLoggedOutMinShell } from "@/components/app-shell/frame";
import { SignIn } from "@/components/app-signin/sign-in";
import { useLatestSelectedWorkspace } from "@/lib/latest-workspace";

export const Route = createFileRoute("/(auth)/signin")({ component: SignInPage });

function SignInPage() {
  const { user } = useUser();
  const [storedWorkspaceId, setStoredWorkspaceId] = useLatestSelectedWorkspace();
  useEffect(() => {
    if (!user && storedWorkspaceId !== null) setStoredWorkspaceId(null);
  }, [user, storedWorkspaceId, setStoredWorkspaceId]);
  if (user) return <Navigate to="/app" replace />;
  return (
    <AppLoggedOutMinShell>
      <SignIn />
    </AppLoggedOutMinShell>
  );
}
