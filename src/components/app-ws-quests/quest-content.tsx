import { Quest, readNote, readQuest } from "@quendelworth/jazz-schema";
import { useNavigate } from "@tanstack/react-router";
import type { Editor } from "@tiptap/react";
import { useCoState } from "jazz-tools/react";
import { ChevronDown, ChevronRight } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { RichTextEditor } from "@/components/app-rich-text-editor";
import { NoteCardRows } from "@/components/objects/note-card";
import { NoteSelector } from "@/components/objects/note-selector";
import { ObjectDeleteDialog } from "@/components/objects/object-detail-dialog";
import { listedIds, useRepairedLinks } from "@/components/objects/repaired-links";
import { ItemErrorBoundary } from "@/components/feedback";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Checkbox } from "@/components/ui/checkbox";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "@/components/ui/collapsible";
import { cn } from "@/lib/utils";
import { useSyncAccount } from "@/lib/workspace/account";
import { closeDialogSearch, type WorkspaceSearchParams } from "@/lib/workspace/search-params";
import { useCurrentWorkspaceId, useWorkspaceActions } from "@/state";
import { NewQuestToggle } from "./new-quest";
import { questLinksLoader, subItemsAfterDelete, subItemsFateText } from "./quest-tree";

/** Ids of the loaded items of a list split by completion, each part in list order, each item once. */
export function splitByCompleted(quests: Iterable<{ $isLoaded: boolean; $jazz: { id: string } } | null | undefined>) {
  const open: string[] = [];
  const completed: string[] = [];
  const seen = new Set<string>();
  for (const quest of quests) {
    if (!quest?.$isLoaded || seen.has(quest.$jazz.id)) continue;
    seen.add(quest.$jazz.id);
    const fields = readQuest(quest);
    if (fields.deleted) continue;
    (fields.completed ? completed : open).push(quest.$jazz.id);
  }
  return { open, completed };
}

export function QuestList({ uncompletedQuestIds, completedQuestIds }: { uncompletedQuestIds: string[]; completedQuestIds: string[] }) {
  const [showCompleted, setShowCompleted] = useState(false);
  const count = completedQuestIds.length;
  return (
    <div className="flex flex-col gap-2">
      {uncompletedQuestIds.map((id) => (
        <ItemErrorBoundary key={id} what="Todo Item">
          <QuestOnList questId={id} />
        </ItemErrorBoundary>
      ))}
      {count > 0 && (
        <Button variant="ghost" size="sm" className="self-start" onClick={() => setShowCompleted((shown) => !shown)}>
          {showCompleted ? `Hide Completed (${count})` : `Show Completed (${count})`}
        </Button>
      )}
      {showCompleted &&
        completedQuestIds.map((id) => (
          <ItemErrorBoundary key={id} what="Todo Item">
            <QuestOnList questId={id} />
          </ItemErrorBoundary>
        ))}
    </div>
  );
}

/** An item's name as an input written on every keystroke. */
export function QuestNameField({ quest, className }: { quest: Quest; className?: string }) {
  const { name, completed } = readQuest(quest);
  return (
    <input
      aria-label="Todo Item name"
      value={name}
      onChange={(event) => quest.$jazz.set("name", event.target.value)}
      className={cn(
        "min-w-0 flex-1 rounded border border-transparent bg-transparent px-1 outline-none hover:border-input focus:border-input",
        completed && "text-muted-foreground line-through",
        className,
      )}
    />
  );
}

export function QuestCheckbox({ quest }: { quest: Quest }) {
  return (
    <Checkbox
      aria-label="Completed"
      checked={readQuest(quest).completed}
      onCheckedChange={(checked) => checked !== "indeterminate" && quest.$jazz.set("completed", checked)}
    />
  );
}

export function QuestOnList({ questId }: { questId: string }) {
  const quest = useCoState(Quest, questId);
  const [expanded, setExpanded] = useState(false);
  if (!quest.$isLoaded) return <Card className="p-2 text-sm">Loading...</Card>;
  const Chevron = expanded ? ChevronDown : ChevronRight;
  return (
    <Card className="text-sm" data-quest-row={questId}>
      <div
        className="flex cursor-pointer items-center gap-2 p-2"
        onClick={(event) => {
          const target = event.target as HTMLElement;
          if (target.closest("input, button[role=checkbox]")) return;
          setExpanded((open) => !open);
        }}
      >
        <QuestCheckbox quest={quest} />
        <Chevron aria-label={expanded ? "Collapse" : "Expand"} className="h-4 w-4 shrink-0" />
        <QuestNameField quest={quest} />
      </div>
      {expanded && (
        <div className="border-t p-2">
          <QuestContent questId={questId} />
        </div>
      )}
    </Card>
  );
}

/** The full view of one item: body, sub items, notes and its deletion. */
export function QuestContent({ questId }: { questId: string }) {
  const quest = useCoState(Quest, questId, {
    resolve: {
      content: true,
      participantClerkUserIds: true,
      entries: { $each: { $onError: "catch" } },
      parentQuests: { $each: { $onError: "catch" } },
      childQuests: { $each: { $onError: "catch" } },
      attachments: { $each: { $onError: "catch" } },
    },
  });
  const actions = useWorkspaceActions();
  const workspaceId = useCurrentWorkspaceId();
  const navigate = useNavigate();
  const editorRef = useRef<Editor | null>(null);
  const [dangerOpen, setDangerOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  useRepairedLinks(
    quest.$isLoaded ? [quest.entries, quest.childQuests, quest.parentQuests].map(listedIds).join("|") : null,
    (a) => a.repairLinksOf("quest", questId),
  );
  if (!quest.$isLoaded || !actions) return <div className="text-sm">Loading...</div>;

  const children = splitByCompleted(quest.childQuests);
  const notes = [...quest.entries].flatMap((entry) => (entry?.$isLoaded && !readNote(entry).deleted ? [entry.$jazz.id] : [])).reverse();
  const openNote = (entryId: string) =>
    void navigate({
      to: "/app/$workspaceId/$entryId",
      params: { workspaceId, entryId },
      search: (prev: WorkspaceSearchParams) => closeDialogSearch("questId")(prev),
    });
  const newNote = async () => {
    const entryId = actions.newNote().$jazz.id;
    await actions.addQuestToEntry({ entryId, questId });
    openNote(entryId);
  };
  const toggleNote = (entryId: string) =>
    void (notes.includes(entryId)
      ? actions.removeQuestFromEntry({ entryId, questId })
      : actions.addQuestToEntry({ entryId, questId }));

  return (
    <div className="flex flex-col gap-3">
      <div role="textbox" tabIndex={-1} className="rounded-md border p-2" onClick={() => editorRef.current?.commands.focus()}>
        <RichTextEditor
          key={quest.content.$jazz.id}
          value={quest.content}
          uploadFile={actions.uploadFile({ cb: (attachment) => quest.attachments.$jazz.push(attachment) })}
          autofocus="end"
          editorRef={editorRef}
          className="min-h-12"
        />
      </div>

      <section className="flex flex-col gap-2">
        <NewQuestToggle heading={<h3 className="font-semibold">Sub Items</h3>} label="New Sub Item" parentQuestId={questId} size="xs" />
        {quest.childQuests.length === 0 ? (
          <p className="text-sm text-muted-foreground">No Sub Items</p>
        ) : (
          <QuestList uncompletedQuestIds={children.open} completedQuestIds={children.completed} />
        )}
      </section>

      <section className="flex flex-col gap-2">
        <div className="flex items-center justify-between gap-2">
          <h3 className="font-semibold">{`Notes (${notes.length})`}</h3>
          <div className="flex gap-1">
            <Button variant="outline" size="xs" onClick={() => void newNote()}>
              New note
            </Button>
            <NoteSelector selectedNotes={notes} onSelect={toggleNote}>
              <Button variant="outline" size="xs">
                Select note
              </Button>
            </NoteSelector>
          </div>
        </div>
        <NoteCardRows notes={notes} onOpen={openNote} />
      </section>

      <Collapsible open={dangerOpen} onOpenChange={setDangerOpen}>
        <CollapsibleTrigger className="flex items-center gap-1 font-semibold">
          {dangerOpen ? <ChevronDown className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />}
          Danger zone
        </CollapsibleTrigger>
        <CollapsibleContent className="pt-2">
          <Button variant="destructive" size="xs" onClick={() => setDeleteOpen(true)}>
            Delete Todo Item
          </Button>
        </CollapsibleContent>
      </Collapsible>
      <QuestDeleteDialog questId={questId} open={deleteOpen} setOpen={setDeleteOpen} />
    </div>
  );
}

/** What the deletion does to the item's sub items, read while the confirmation is open; null until known. */
function useSubItemsFate(questId: string, open: boolean): string | null {
  const account = useSyncAccount();
  const [fate, setFate] = useState<string | null>(null);
  useEffect(() => {
    if (!open || !account) return;
    let live = true;
    void subItemsAfterDelete(questId, questLinksLoader(account)).then((after) => live && setFate(subItemsFateText(after)));
    return () => {
      live = false;
    };
  }, [questId, open, account]);
  return fate;
}

export function QuestDeleteDialog({ questId, open, setOpen }: { questId: string; open: boolean; setOpen: (open: boolean) => void }) {
  const name = useCoState(Quest, questId, { select: (quest) => (quest.$isLoaded ? readQuest(quest).name : undefined) });
  const actions = useWorkspaceActions();
  const fate = useSubItemsFate(questId, open);
  return (
    <ObjectDeleteDialog
      open={open}
      setOpen={setOpen}
      dialogKey="questId"
      what="the Todo Item "
      name={name}
      details={
        fate ? (
          <>
            <br />
            {fate}
          </>
        ) : null
      }
      onDelete={async () => {
        if (!actions) throw new Error("The workspace is still loading. Try again in a moment.");
        await actions.deleteQuest({ questId });
      }}
    />
  );
}
