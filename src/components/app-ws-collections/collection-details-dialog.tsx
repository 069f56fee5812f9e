import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { useDialogParam } from "@/lib/workspace/dialog-search";

/** One collection's dialog; open exactly while `collectionId` is set. */
export function CollectionDetailsDialog() {
  const { close, id } = useDialogParam("collectionId");
  return (
    <Dialog open={Boolean(id)} onOpenChange={(open) => !open && close()}>
      <DialogContent className="h-[90vh] max-h-[42rem] w-[90vw] max-w-[42rem]">
        {/* Empty until the collection is read. */}
        <DialogTitle />
        <DialogDescription className="sr-only">Collection details</DialogDescription>
        <div className="h-[72vh] max-h-[40rem]">loading...</div>
      </DialogContent>
    </Dialog>
  );
}
