export { NotesFilterView, useFilteredNoteIds } from "./notes-filter-view";
export { useNoteFilter, type NoteFilterState } from "./filter-store";
