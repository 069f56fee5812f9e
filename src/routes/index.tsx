import { useAuth } from "@quendelworth/auth-client";
import { createFileRoute, Navigate } from "@tanstack/react-router";
import { GenericAppLoading } from "@/components/feedback";

export const Route = createFileRoute("/")({ component: StartRedirect });

function StartRedirect() {
  const { isLoaded, isSignedIn } = useAuth();
  if (!isLoaded) return <GenericAppLoading />;
  return (
    <>
      <GenericAppLoading />
      <Navigate to={isSignedIn ? "/app" : "/signin"} replace />
    </>
  );
}
