import { useLayoutEffect, useRef } from "react";

/**
 * For a dialog that opens with no trigger of its own (a shortcut, a link, a badge, the address): the
 * control that had the keyboard as it opened gets it back as it closes, where the dialog would give it
 * to a trigger that is not there. Pass the dialog's `open` and spread `onCloseAutoFocus` onto its
 * content; `forget` drops the return, for a choice that hands the keyboard on itself.
 */
export function useFocusReturn(open: boolean) {
  const returnTo = useRef<HTMLElement | null>(null);
  // read before anything in the opening dialog (an editor that focuses itself) takes the keyboard
  useLayoutEffect(() => {
    if (!open) return;
    const active = document.activeElement;
    returnTo.current = active instanceof HTMLElement && active !== document.body ? active : null;
  }, [open]);
  return {
    onCloseAutoFocus: (event: Event) => {
      event.preventDefault();
      const target = returnTo.current;
      returnTo.current = null;
      const active = document.activeElement;
      // a control the person moved to meanwhile keeps the keyboard
      if (active && active !== document.body && active.isConnected) return;
      if (target?.isConnected) target.focus({ preventScroll: true });
    },
    forget: () => {
      returnTo.current = null;
    },
  };
}
