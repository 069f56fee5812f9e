import { useSession } from "@quendelworth/auth-client";
import { createFileRoute, Navigate, Outlet } from "@tanstack/react-router";
import { AppSignedIn } from "@/components/app-shell/signed-in";
import { AuthLoading } from "@/components/feedback";
import { useStartMark } from "@/lib/start-marks";

export const Route = createFileRoute("/app")({ component: SignedInGuard });

function SignedInGuard() {
  const { isLoaded, isSignedIn } = useSession();
  useStartMark("app-guard");
  if (!isLoaded) return <AuthLoading className="h-screen w-screen" />;
  if (!isSignedIn) return <Navigate to="/signin" replace />;
  return (
    <AppSignedIn>
      <Outlet />
    </AppSignedIn>
  );
}
