import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { useDialogParam } from "@/lib/workspace/dialog-search";

/** One todo item's dialog; open exactly while `questId` is set. */
export function QuestDetailsDialog() {
  const { close, id } = useDialogParam("questId");
  return (
    <Dialog open={Boolean(id)} onOpenChange={(open) => !open && close()}>
      <DialogContent className="h-[90vh] max-h-[42rem] w-[90vw] max-w-[42rem]">
        <QuestDetailsDialogTitle />
        <DialogDescription className="sr-only">Todo Item details</DialogDescription>
        <div className="h-[72vh] max-h-[40rem]">loading...</div>
      </DialogContent>
    </Dialog>
  );
}

/** The title; the item's name takes its place once the item is read. */
export function QuestDetailsDialogTitle() {
  return <DialogTitle>loading...</DialogTitle>;
}
