import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { useDialogParam } from "@/lib/workspace/dialog-search";

/** One member's dialog; open exactly while `memberId` is set. */
export function WorkspaceMemberDialog() {
  const { id, close } = useDialogParam("memberId");
  return (
    <Dialog open={Boolean(id)} onOpenChange={(open) => !open && close()}>
      <DialogContent className="h-[90vh] max-h-[42rem] w-[90vw] max-w-[42rem]">
        <DialogTitle>Workspace member</DialogTitle>
        <DialogDescription className="sr-only">Member details</DialogDescription>
        <div className="h-[72vh] max-h-[40rem]">{id ? "Loading..." : "loading..."}</div>
      </DialogContent>
    </Dialog>
  );
}
