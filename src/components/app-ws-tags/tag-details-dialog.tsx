import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { useDialogParam } from "@/lib/workspace/dialog-search";

/** One tag's dialog; open exactly while `tagId` is set. */
export function TagDetailsDialog() {
  const { close, id } = useDialogParam("tagId");
  return (
    <Dialog open={Boolean(id)} onOpenChange={(open) => !open && close()}>
      <DialogContent className="h-[90vh] max-h-[42rem] w-[90vw] max-w-[42rem]">
        {/* Empty until the tag is read. */}
        <DialogTitle />
        <DialogDescription className="sr-only">Tag details</DialogDescription>
        <div className="h-[72vh] max-h-[40rem]">loading...</div>
      </DialogContent>
    </Dialog>
  );
}
