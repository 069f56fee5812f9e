import { workspaceItems } from "@quendelworth/shared-model";
import { QuendelWorkspace, readQuest } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import { ScrollArea } from "@/components/ui/scroll-area";
import { useCurrentWorkspaceId } from "@/state";
import { NewQuestToggle } from "./new-quest";
import { QuestList, splitByCompleted } from "./quest-content";
import { storedIds, topLevelQuests } from "./quest-tree";

type Split = { open: string[]; completed: string[] };
const sameIds = (a: string[], b: string[]) => a.length === b.length && a.every((id, i) => id === b[i]);

/** The side menu's "Todo Items" tab: the top-level items, open ones first, and the new-item editor. */
export function NotesQuestsContainer() {
  const workspaceId = useCurrentWorkspaceId();
  const topLevel = useCoState(QuendelWorkspace, workspaceId, {
    resolve: { quests: { $each: { childQuests: true, parentQuests: true, $onError: "catch" } } },
    select: (workspace): Split | null => {
      if (!workspace.$isLoaded) return null;
      const live = workspaceItems(workspace, [...workspace.quests]).flatMap((quest) => (quest?.$isLoaded && !readQuest(quest).deleted ? [quest] : []));
      const top = new Set(
        topLevelQuests(live.map((quest) => ({ id: quest.$jazz.id, childIds: storedIds(quest.childQuests), parentIds: storedIds(quest.parentQuests) }))),
      );
      return splitByCompleted(live.filter((quest) => top.has(quest.$jazz.id)));
    },
    equalityFn: (a, b) => a === b || (!!a && !!b && sameIds(a.open, b.open) && sameIds(a.completed, b.completed)),
  });
  if (!topLevel) return <div className="p-2 text-sm">Loading...</div>;
  return (
    <div className="flex h-full min-h-0 flex-col gap-2 p-2">
      <NewQuestToggle heading={<h2 className="font-semibold">Todo Items</h2>} label="New Todo Item" size="sm" />
      {topLevel.open.length + topLevel.completed.length === 0 ? (
        <p className="text-sm text-muted-foreground">No Todos yet</p>
      ) : (
        <ScrollArea className="min-h-0 flex-1">
          <QuestList uncompletedQuestIds={topLevel.open} completedQuestIds={topLevel.completed} />
        </ScrollArea>
      )}
    </div>
  );
}
