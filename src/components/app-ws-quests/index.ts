export { NotesQuestsContainer } from "./notes-quests-container";
export { QuestDetailsDialog } from "./quest-details-dialog";
export { DisplayQuestNameBadge } from "./quest-badge";
export { QuestSelector } from "./quest-selector";
