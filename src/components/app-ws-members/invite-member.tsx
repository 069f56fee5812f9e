import { readText } from "@quendelworth/jazz-schema";
import { useMutation } from "@tanstack/react-query";
import { Mail, UserPlus } from "lucide-react";
import { type FormEvent, useState } from "react";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
} from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { toast } from "@/hooks/use-toast";
import { logger } from "@/logging";
import { useTRPCClient } from "@/trpc";
import type { WorkspaceInList } from "./members";

/** The "Invite User" button and its dialog; the dialog stays open for the next address. */
export function InviteMember({ workspace }: { workspace: WorkspaceInList }) {
  const trpc = useTRPCClient();
  const [open, setOpen] = useState(false);
  const [emailAddress, setEmailAddress] = useState("");
  const invite = useMutation({
    mutationFn: (address: string) =>
      trpc.inviteToWorkspace.mutate({
        emailAddress: address,
        workspaceClerkId: workspace.clerkId,
        workspaceId: workspace.$jazz.id,
      }),
    onSuccess: () => {
      toast({ title: "Success", description: "User invited successfully" });
      setEmailAddress("");
    },
    onError: (error) => {
      logger().error("Failed to invite user", { error });
      toast({ title: "Error", description: "Failed to invite user", variant: "destructive" });
    },
  });

  const changeOpen = (next: boolean) => {
    setOpen(next);
    if (!next) setEmailAddress("");
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (invite.isPending || !emailAddress.trim()) return;
    invite.mutate(emailAddress);
  };

  return (
    <Dialog open={open} onOpenChange={changeOpen}>
      <DialogTrigger asChild>
        <Button variant="outline" size="sm">
          <UserPlus className="h-4 w-4" />
          Invite User
        </Button>
      </DialogTrigger>
      <DialogContent>
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <Mail className="h-5 w-5" />
            Invite to Workspace
          </DialogTitle>
          <DialogDescription>
            Send an invitation to join your workspace {`"${readText(workspace.name)}"`}
          </DialogDescription>
        </DialogHeader>
        <form onSubmit={submit} className="flex flex-col gap-4">
          <div className="flex flex-col gap-2">
            <Label htmlFor={`invite-${workspace.$jazz.id}`}>Email address</Label>
            <Input
              id={`invite-${workspace.$jazz.id}`}
              type="email"
              required
              placeholder="colleague@example.com"
              value={emailAddress}
              onChange={(event) => setEmailAddress(event.target.value)}
            />
          </div>
          <DialogFooter>
            <Button type="button" variant="outline" disabled={invite.isPending} onClick={() => changeOpen(false)}>
              Cancel
            </Button>
            <Button type="submit" disabled={invite.isPending || !emailAddress.trim()}>
              {invite.isPending ? "Sending..." : "Send Invite"}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
