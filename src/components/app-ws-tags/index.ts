export { TagDetailsDialog } from "./tag-details-dialog";
export { DisplayTagNameBadge } from "./tag-badge";
export { TagSelector } from "./tag-selector";
