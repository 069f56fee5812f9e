export { EntryDetailsActions, EntryDetailsContainer, EntryDetailsDisplay, EntryRelations, EntryTimestamps } from "./entry-relations";
export { EntryDeleteDialog, EntrySettingsDropdown } from "./entry-settings";
export { EntryTextEditor } from "./entry-text-editor";
export { DisplaySimpleNote } from "./note-card";
export { NoteSelector } from "./note-selector";
