import { create } from "zustand";

/** The notes list's filter; null means no tag filter / the user's own notes. */
export type NoteFilterState = {
  tagIds: string[] | null;
  clerkUserIds: string[] | null;
  reset(): void;
};

/** One filter for the whole application run, shared by every workspace. */
export const useNoteFilter = create<NoteFilterState>()((set) => ({
  tagIds: null,
  clerkUserIds: null,
  reset: () => set({ tagIds: null, clerkUserIds: null }),
}));

export const isFilterEmpty = ({ tagIds, clerkUserIds }: Pick<NoteFilterState, "tagIds" | "clerkUserIds">) =>
  tagIds === null && clerkUserIds === null;

/** Removes `id` when present, else appends it (an absent list starts empty). */
export const toggleId = (list: readonly string[] | null, id: string): string[] =>
  list?.includes(id) ? list.filter((item) => item !== id) : [...(list ?? []), id];

export type FilterableNote = { id: string; creatorClerkUserId: string; tagIds: readonly string[] };

/** The notes that pass both filters, in their order. */
export function filterNotes(
  notes: readonly FilterableNote[],
  { tagIds, clerkUserIds }: Pick<NoteFilterState, "tagIds" | "clerkUserIds">,
  userId: string,
): string[] {
  const tags = tagIds && new Set(tagIds);
  const members = clerkUserIds && new Set(clerkUserIds);
  return notes
    .filter(
      (note) =>
        (!tags || note.tagIds.some((id) => tags.has(id))) &&
        (members ? members.has(note.creatorClerkUserId) : note.creatorClerkUserId === userId),
    )
    .map((note) => note.id);
}
