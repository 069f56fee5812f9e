import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { useQuickOpenParam } from "@/lib/workspace/dialog-search";

/** The quick-open dialog; open exactly while `searchModal` is "open". */
export function OpenNoteDialog() {
  const { open, close } = useQuickOpenParam();
  return (
    <Dialog open={open} onOpenChange={(next) => !next && close()}>
      <DialogContent className="h-[40rem] max-h-[calc(100vh-4rem)] w-[40rem] max-w-[calc(100vw-4rem)] rounded-lg">
        <DialogTitle className="sr-only">Open note</DialogTitle>
        <DialogDescription className="sr-only">Use fuzzy search to find notes</DialogDescription>
        <div>Loading...</div>
      </DialogContent>
    </Dialog>
  );
}
