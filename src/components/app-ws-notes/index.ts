export { EntryDeleteDialog, EntrySettingsDropdown } from "./entry-settings";
export { EntryTextEditor } from "./entry-text-editor";
