import type { WorkspaceSearchParams } from "@/lib/workspace/search-params";

export const fixedMenuWidth = 360;
export const fixedChatMaxWidth = 772;
export const fixedNoteMaxWidth = 772;
export const breakPointBase = 860;
export const breakPointMenuAddOn = 340;
export const midTriggerWidth = 32;
/** Taken off the window's inner width for its border. */
export const magicBorder = 2;
/** How long the focus and menu changes wait for the running slide. */
export const SLIDE_SETTLE_MS = 250;

type Mode = NonNullable<WorkspaceSearchParams["mode"]>;
type Focus = NonNullable<WorkspaceSearchParams["focus"]>;
type Menu = NonNullable<WorkspaceSearchParams["menu"]>;

export type ScreenLayout = {
  /** Main container width. */
  main: number;
  sliding: boolean;
  chat: number;
  note: number;
  strip: number;
  offset: number;
  menu: number;
  midTrigger: { width: number; opacity: number };
  /** The show-menu button's distance from the right edge. */
  showMenuRight: number;
  menuMounted: boolean;
  sheetOpen: boolean;
};

/** Widths and offsets of the main screen for a window width `W` (inner width less the border). */
export function computeLayout({ W, mode, focus, menu }: { W: number; mode: Mode; focus: Focus; menu: Menu }): ScreenLayout {
  const journal = mode === "journal";
  const menuMounted = menu === "mounted" && journal;
  const hiddenInJournal = menu === "hidden" && journal;
  const menuVisible = menu === "mounted" || menu === "sheet";
  const breakPoint = breakPointBase + (menuMounted ? breakPointMenuAddOn : 0);
  const largest = journal ? fixedChatMaxWidth + fixedNoteMaxWidth + midTriggerWidth : fixedNoteMaxWidth;
  const main = Math.min(W - (menuMounted ? fixedMenuWidth : 0), largest);
  const sliding = journal && W < breakPoint;
  const room = sliding || !journal ? 2 * main : main;
  const base = (room * fixedChatMaxWidth) / (fixedChatMaxWidth + fixedNoteMaxWidth);
  const pane = sliding ? base - midTriggerWidth : base;
  const strip = sliding ? 2 * main - midTriggerWidth : journal ? main : 2 * main;
  const offset = (sliding || !journal) && focus === "note" ? -pane : 0;
  return {
    main,
    sliding,
    chat: pane,
    note: pane,
    strip,
    offset,
    menu: menuVisible ? fixedMenuWidth : 0,
    midTrigger: sliding ? { width: midTriggerWidth, opacity: 1 } : { width: 0, opacity: 0 },
    showMenuRight: hiddenInJournal ? 4 : -40,
    menuMounted,
    sheetOpen: menu === "sheet",
  };
}
