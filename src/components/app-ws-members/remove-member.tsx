import { useMutation } from "@tanstack/react-query";
import { Loader2, X } from "lucide-react";
import { Button } from "@/components/ui/button";
import { toast } from "@/hooks/use-toast";
import { logger } from "@/logging";
import { useTRPCClient } from "@/trpc";
import type { MemberRow, WorkspaceInList } from "./members";

/** Removes a member at once; the row goes when the sync service delivers the new group. */
export function RemoveMember({ workspace, member }: { workspace: WorkspaceInList; member: MemberRow }) {
  const trpc = useTRPCClient();
  const removal = useMutation({
    mutationFn: () =>
      trpc.removeUsersFromWorkspace.mutate({
        workspaceClerkId: workspace.clerkId,
        workspaceId: workspace.$jazz.id,
        usersToRemove: [{ clerkUserId: member.clerkUserId, jazzAccountId: member.jazzAccountId }],
      }),
    onSuccess: () => toast({ title: "Success", description: "User removed successfully" }),
    onError: (error) => {
      logger().error("Failed to remove user", { error });
      toast({ title: "Error", description: "Failed to remove user", variant: "destructive" });
    },
  });
  return (
    <Button
      variant="ghost"
      size="xs"
      className="text-red-600 hover:bg-red-100 hover:text-red-700"
      aria-label={`Remove ${member.name}`}
      disabled={removal.isPending}
      onClick={() => removal.mutate()}
    >
      {removal.isPending ? <Loader2 className="h-3 w-3 animate-spin" /> : <X className="h-3 w-3" />}
    </Button>
  );
}
