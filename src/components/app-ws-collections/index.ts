export { CollectionDetailsDialog } from "./collection-details-dialog";
export { DisplayCollectionNameBadge } from "./collection-badge";
export { CollectionSelector } from "./collection-selector";
export { NotesCollectionsContainer } from "./notes-collections-container";
