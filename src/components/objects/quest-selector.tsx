import { workspaceItems } from "@quendelworth/shared-model";
import { AttachmentList, QuendelWorkspace, readQuest } from "@quendelworth/jazz-schema";
import { co } from "jazz-tools";
import { useCoState } from "jazz-tools/react";
import type { ReactNode } from "react";
import { ObjectSelector, sameRecords, type SelectorEntry } from "./object-selector";
import { useCurrentWorkspaceId, useWorkspaceActions } from "@/state";
import { DisplayQuestNameBadgeOnList } from "./quest-badge";

const escapeText = (text: string) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

/** A body of one paragraph holding `text` as text. */
export const paragraphOf = (text: string) => `<p>${escapeText(text)}</p>`;

/** The picker of the workspace's todo items, nested and completed ones included; creates one on request. */
export function QuestSelector({
  onSelect,
  selectedQuests,
  children,
}: {
  onSelect: (questId: string) => void;
  selectedQuests: readonly string[];
  children: ReactNode;
}) {
  const workspaceId = useCurrentWorkspaceId();
  const actions = useWorkspaceActions();
  const workspace = useCoState(QuendelWorkspace, workspaceId, {
    resolve: { quests: { $each: { $onError: "catch" } } },
    select: (w) => {
      if (!w.$isLoaded) return null;
      const quests = workspaceItems(w, [...w.quests]).flatMap((q) => {
        if (!q?.$isLoaded) return [];
        const { name, deleted } = readQuest(q);
        return deleted ? [] : [{ id: q.$jazz.id, name }];
      });
      return { owner: w.$jazz.owner, quests };
    },
    equalityFn: (a, b) => a === b || (!!a && !!b && a.owner.$jazz.id === b.owner.$jazz.id && sameRecords(a.quests, b.quests)),
  });
  const entries: SelectorEntry[] | null =
    workspace && actions
      ? workspace.quests.map(({ id, name }) => ({ id, keywords: [name], content: <DisplayQuestNameBadgeOnList questId={id} /> }))
      : null;
  return (
    <ObjectSelector
      entries={entries}
      selected={selectedQuests}
      onSelect={onSelect}
      placeholder="Search or create Todo Item..."
      itemName="Todo Item"
      create={{
        label: (text) => `Create Todo Item "${text}"`,
        failureMessage: "Failed to create Todo item",
        run: (text) => {
          if (!actions || !workspace) throw new Error("The workspace is still loading");
          const owner = workspace.owner;
          return actions.newQuest({ content: co.richText().create(paragraphOf(text), owner), attachments: AttachmentList.create([], owner) });
        },
      }}
    >
      {children}
    </ObjectSelector>
  );
}
