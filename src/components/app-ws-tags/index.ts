export { TagDetailsDialog } from "./tag-details-dialog";
