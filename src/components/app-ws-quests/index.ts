export { NotesQuestsContainer } from "./notes-quests-container";
export { QuestDetailsDialog } from "./quest-details-dialog";
