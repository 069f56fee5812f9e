import { useRef, useState, type ComponentType, type ReactNode } from "react";
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from "@/components/ui/alert-dialog";
import { buttonVariants } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { useFocusReturn } from "@/components/ui/use-focus-return";
import { useDialogParam, useWorkspaceSearchChange } from "@/lib/workspace/dialog-search";
import { closeDialogSearch, type DialogKey } from "@/lib/workspace/search-params";

// The detail dialog of a workspace object (todo item, collection, tag). A kind plugs in with
//   <ObjectDetailDialog dialogKey="tagId" description="Tag details" Title={TagDetailHeader} Body={TagDetails} />
// `Title` and `Body` get the record id from the URL; `titleFallback` stands in the title while no id is set.
// Define `Title` and `Body` once, outside any component: a new function each render remounts them.

/** Marks an element whose own Escape handling keeps the surrounding detail dialog open. */
export const OWN_ESCAPE = "data-own-escape";

export const DETAIL_DIALOG_CONTENT = "flex h-[90vh] max-h-[42rem] w-[90vw] max-w-[42rem] flex-col";
export const DETAIL_DIALOG_BODY = "h-[72vh] max-h-[40rem] min-h-0";

export function ObjectDetailDialog({
  dialogKey,
  description,
  Title,
  Body,
  titleFallback = null,
}: {
  dialogKey: DialogKey;
  /** For screen readers only. */
  description: string;
  Title: ComponentType<{ id: string }>;
  Body: ComponentType<{ id: string }>;
  titleFallback?: ReactNode;
}) {
  const { close, id } = useDialogParam(dialogKey);
  const focusReturn = useFocusReturn(Boolean(id));
  const content = useRef<HTMLDivElement>(null);
  return (
    <Dialog open={Boolean(id)} onOpenChange={(open) => !open && close()}>
      <DialogContent
        ref={content}
        className={DETAIL_DIALOG_CONTENT}
        onCloseAutoFocus={focusReturn.onCloseAutoFocus}
        onEscapeKeyDown={(event) => {
          if (!(event.target instanceof Element)) return;
          // an editor inside that cancels itself on Escape takes the key alone
          if (event.target.closest(`[${OWN_ESCAPE}]`)) event.preventDefault();
          // so does a dialog opened on top (a confirmation), also in the moment it opens, before the
          // dialog library knows this one is no longer on top
          const owner = event.target.closest("[role=dialog], [role=alertdialog]");
          if (owner && owner !== content.current) event.preventDefault();
        }}
      >
        <DialogTitle asChild>
          <div className="pr-6">{id ? <Title id={id} /> : titleFallback}</div>
        </DialogTitle>
        <DialogDescription className="sr-only">{description}</DialogDescription>
        {/* the id is gone while the dialog fades out */}
        <div className={DETAIL_DIALOG_BODY}>{id ? <Body id={id} /> : "loading..."}</div>
      </DialogContent>
    </Dialog>
  );
}

/**
 * The delete confirmation of a workspace object. "Continue" closes it, waits for `onDelete`
 * and then clears `dialogKey`, which closes the object's detail dialog whatever it shows.
 * A failed deletion is left to the caller's promise; the detail dialog then stays open.
 */
export function ObjectDeleteDialog({
  open,
  setOpen,
  dialogKey,
  what,
  name,
  details,
  onDelete,
}: {
  open: boolean;
  setOpen: (open: boolean) => void;
  /** The detail dialog to close after the deletion; none for an object shown elsewhere. */
  dialogKey?: DialogKey;
  /** The text before the name, e.g. "the tag ". */
  what: string;
  /** The object's name; undefined while it loads. */
  name: string | undefined;
  /** A further line below the sentence (what else goes with the object). */
  details?: ReactNode;
  onDelete: () => Promise<unknown>;
}) {
  const { change } = useWorkspaceSearchChange();
  const [pending, setPending] = useState(false);
  const focusReturn = useFocusReturn(open);
  const confirm = async () => {
    if (pending) return;
    // the object goes: what takes the keyboard next is the caller's
    focusReturn.forget();
    setOpen(false);
    setPending(true);
    try {
      await onDelete();
      if (dialogKey) change(closeDialogSearch(dialogKey));
    } finally {
      setPending(false);
    }
  };
  return (
    <AlertDialog open={open} onOpenChange={setOpen}>
      <AlertDialogContent
        onCloseAutoFocus={focusReturn.onCloseAutoFocus}
        // Escape closes it also in the moment it opens, when the dialog library does not yet take the key
        onKeyDown={(event) => {
          if (event.key === "Escape" && !event.nativeEvent.isComposing) setOpen(false);
        }}
      >
        <AlertDialogHeader>
          <AlertDialogTitle>Are you absolutely sure?</AlertDialogTitle>
          <AlertDialogDescription>
            This action cannot be undone.
            <br />
            This will permanently delete {what}
            {name !== undefined && <i>{name}</i>}
            {details}
          </AlertDialogDescription>
        </AlertDialogHeader>
        <AlertDialogFooter>
          <AlertDialogCancel>Cancel</AlertDialogCancel>
          <AlertDialogAction className={buttonVariants({ variant: "destructive" })} onClick={() => void confirm()}>
            Continue
          </AlertDialogAction>
        </AlertDialogFooter>
      </AlertDialogContent>
    </AlertDialog>
  );
}
