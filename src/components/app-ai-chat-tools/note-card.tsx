import { DisplaySimpleNote as NoteCard, NOTE_CARD_HEIGHT } from "@/components/objects/note-card";
import { WhenOnScreen } from "@/components/objects/virtual-rows";

/** A note card in a chat's tool row; drawn (and its note loaded) only while it is on screen or near it. */
export function DisplaySimpleNote(props: Parameters<typeof NoteCard>[0]) {
  return (
    <WhenOnScreen estimateSize={NOTE_CARD_HEIGHT}>
      <NoteCard {...props} />
    </WhenOnScreen>
  );
}
