import { z } from "zod";

/** The workspace screen's layout and open dialogs. Every key is optional; readers apply the defaults. */
export const WorkspaceSearchParamsSchema = z.object({
  mode: z.enum(["journal", "focus"]).optional(),
  focus: z.enum(["note", "chat"]).optional(),
  menu: z.enum(["mounted", "hidden", "sheet"]).optional(),
  menuTab: z.enum(["notes", "collections", "todos"]).optional(),
  chatId: z.string().optional(),
  searchModal: z.enum(["search", "open"]).optional(),
  questId: z.string().optional(),
  tagId: z.string().optional(),
  collectionId: z.string().optional(),
  memberId: z.string().optional(),
});
export type WorkspaceSearchParams = z.infer<typeof WorkspaceSearchParamsSchema>;
export type MenuTab = NonNullable<WorkspaceSearchParams["menuTab"]>;

export const SEARCH_DEFAULTS = { mode: "journal", focus: "note", menu: "mounted", menuTab: "notes" } as const;

/** The parameters as the screen reads them: absent keys take their defaults. */
export const readSearch = (search: WorkspaceSearchParams) => ({
  ...search,
  mode: search.mode ?? SEARCH_DEFAULTS.mode,
  focus: search.focus ?? SEARCH_DEFAULTS.focus,
  menu: search.menu ?? SEARCH_DEFAULTS.menu,
  menuTab: search.menuTab ?? SEARCH_DEFAULTS.menuTab,
});

export const isValidMenutab = (value: string): value is MenuTab =>
  WorkspaceSearchParamsSchema.shape.menuTab.unwrap().safeParse(value).success;

/** The previous parameters with `change` applied; a key set to nothing is removed, so no default is ever written. */
export const changeSearch = (prev: WorkspaceSearchParams, change: Partial<Record<keyof WorkspaceSearchParams, string | undefined | null>>) => {
  const next: Record<string, unknown> = { ...prev, ...change };
  for (const key of Object.keys(next)) if (next[key] === undefined || next[key] === null) delete next[key];
  return next as WorkspaceSearchParams;
};

type Writer = (prev: WorkspaceSearchParams) => WorkspaceSearchParams;

/** The writers: each is handed to a navigation as `search`. */
export const searchWriters = {
  toggleMode: (prev) => {
    const mode = (prev.mode ?? "journal") === "journal" ? "focus" : "journal";
    return changeSearch(prev, { mode, menu: mode === "journal" ? "mounted" : "hidden" });
  },
  sideBar: (prev) => {
    if ((prev.menu ?? "mounted") !== "hidden") return changeSearch(prev, { menu: "hidden" });
    return changeSearch(prev, { menu: (prev.mode ?? "journal") === "focus" ? "sheet" : "mounted" });
  },
  hideSideBar: (prev) => changeSearch(prev, { menu: "hidden" }),
  mountSideBar: (prev) => changeSearch(prev, { menu: "mounted" }),
  toggleFocus: (prev) => changeSearch(prev, { focus: prev.focus === "chat" ? "note" : "chat" }),
  focusChat: (prev) => changeSearch(prev, { focus: "chat" }),
  focusNote: (prev) => changeSearch(prev, { focus: "note" }),
  selectNote: (prev) => changeSearch(prev, { searchModal: "open" }),
  /** To a note's main screen, in front. */
  openNote: (prev) => changeSearch(prev, { focus: "note" }),
  /** A note chosen in the quick-open dialog, or the dialog closed. */
  closeSearch: (prev) => changeSearch(prev, { searchModal: undefined }),
} satisfies Record<string, Writer>;

export type DialogKey = "questId" | "tagId" | "collectionId" | "memberId";
const BADGE_KEYS = ["questId", "tagId", "collectionId"] as const;

/** A badge opens its own dialog and closes the other two and the quick-open dialog. */
export const badgeSearch =
  (key: (typeof BADGE_KEYS)[number], id: string): Writer =>
  (prev) =>
    changeSearch(prev, { ...Object.fromEntries(BADGE_KEYS.map((k) => [k, undefined])), searchModal: undefined, [key]: id });

/** A link in rendered text opens its dialog and keeps the rest. */
export const linkSearch =
  (key: DialogKey, id: string): Writer =>
  (prev) =>
    changeSearch(prev, { [key]: id });

/** A dialog closing removes only its own parameter. */
export const closeDialogSearch =
  (key: DialogKey): Writer =>
  (prev) =>
    changeSearch(prev, { [key]: undefined });

export const menuTabSearch =
  (menuTab: MenuTab): Writer =>
  (prev) =>
    changeSearch(prev, { menuTab });

export const chatSearch =
  (chatId: string): Writer =>
  (prev) =>
    changeSearch(prev, { chatId });
