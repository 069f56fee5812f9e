// The note card is the notes module's; the tool views show it as it is.
export { DisplaySimpleNote } from "@/components/app-ws-notes/note-card";
