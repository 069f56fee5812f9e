// The note card lives with the notes; kept here for the places that import it from the tool rows.
export { DisplaySimpleNote } from "@/components/app-ws-notes/note-card";
