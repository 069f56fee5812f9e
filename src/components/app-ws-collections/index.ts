export { CollectionDetailsDialog } from "./collection-details-dialog";
export { NotesCollectionsContainer } from "./notes-collections-container";
