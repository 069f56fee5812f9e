import { Quest } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import { ObjectNameBadge, ObjectNameOnList } from "./object-badge";
import { QwTodoIcon } from "@/components/icons";

/** A todo item among a note's relations: checkbox and name; a click opens its dialog. */
export function DisplayQuestNameBadge({ questId, onDelete }: { questId: string; onDelete?: () => void }) {
  const quest = useCoState(Quest, questId);
  if (!quest.$isLoaded || quest.deleted) return null;
  return (
    <ObjectNameBadge
      dialogKey="questId"
      id={questId}
      name={quest.name}
      done={quest.completed}
      checkbox={{ checked: quest.completed, onCheckedChange: (checked) => quest.$jazz.set("completed", checked) }}
      onDelete={onDelete}
    />
  );
}

/** A todo item as the picker lists it. */
export function DisplayQuestNameBadgeOnList({ questId }: { questId: string }) {
  const quest = useCoState(Quest, questId);
  if (!quest.$isLoaded || quest.deleted) return null;
  return <ObjectNameOnList icon={<QwTodoIcon />} name={quest.name} done={quest.completed} />;
}
