import { Quest, readQuest } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import { ObjectNameBadge, ObjectNameOnList } from "./object-badge";
import { QwTodoIcon } from "@/components/icons";

/** A todo item among a note's relations: checkbox and name; a click opens its dialog. */
export function DisplayQuestNameBadge({ questId, onDelete }: { questId: string; onDelete?: () => void }) {
  const record = useCoState(Quest, questId);
  const quest = record.$isLoaded ? readQuest(record) : null;
  if (!record.$isLoaded || !quest || quest.deleted) return null;
  return (
    <ObjectNameBadge
      dialogKey="questId"
      id={questId}
      name={quest.name}
      done={quest.completed}
      checkbox={{ checked: quest.completed, onCheckedChange: (checked) => record.$jazz.set("completed", checked) }}
      onDelete={onDelete}
    />
  );
}

/** A todo item as the picker lists it. */
export function DisplayQuestNameBadgeOnList({ questId }: { questId: string }) {
  const record = useCoState(Quest, questId);
  const quest = record.$isLoaded ? readQuest(record) : null;
  if (!quest || quest.deleted) return null;
  return <ObjectNameOnList icon={<QwTodoIcon />} name={quest.name} done={quest.completed} />;
}
