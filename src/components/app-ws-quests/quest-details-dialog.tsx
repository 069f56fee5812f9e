import { Quest } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import { ObjectDetailDialog } from "@/components/objects/object-detail-dialog";
import { ListChecks } from "lucide-react";
import { QuestContent, QuestNameField } from "./quest-content";

/** One todo item's dialog; open exactly while `questId` is set. */
export function QuestDetailsDialog() {
  return (
    <ObjectDetailDialog
      dialogKey="questId"
      description="Todo Item details"
      titleFallback="loading..."
      Title={DialogTitleOf}
      Body={DialogBodyOf}
    />
  );
}

const DialogTitleOf = ({ id }: { id: string }) => <QuestDetailsDialogTitle questId={id} />;
const DialogBodyOf = ({ id }: { id: string }) => (
  <div className="h-full overflow-y-auto pr-1">
    <QuestContent questId={id} />
  </div>
);

/** The title with the editable name; "loading..." until the item is read. */
export function QuestDetailsDialogTitle({ questId }: { questId: string }) {
  const quest = useCoState(Quest, questId);
  if (!quest.$isLoaded) return <>loading...</>;
  return (
    <div className="flex items-center gap-2">
      <ListChecks className="h-6 w-6 shrink-0" />
      <QuestNameField quest={quest} className="text-2xl font-semibold" />
    </div>
  );
}
