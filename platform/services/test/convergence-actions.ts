// The random actions of the convergence run: what a member does in the app, through the action layer,
// as a table of weighted choices.
import { Entry, Quest } from "@quendelworth/jazz-schema";
import { workspaceActions, type WorkspaceActions } from "@quendelworth/shared-model";
import type { Member, Run } from "./convergence-run.ts";

const TAG_NAMES = ["alpha", "beta", "gamma"];

/** What an action sees: the member's actions and the ids of the workspace's objects as the member holds them. */
type Scene = {
  run: Run;
  member: Member;
  step: number;
  actions: WorkspaceActions;
  ids: { note: string[]; tag: string[]; collection: string[]; quest: string[] };
};
type Action = { weight: number; act: (scene: Scene) => Promise<string> };

const linkActions = {
  tag: (a: WorkspaceActions, link: boolean) => (id: string, entryId: string) =>
    (link ? a.addTagToEntry : a.removeTagFromEntry)({ tagId: id, entryId }),
  collection: (a: WorkspaceActions, link: boolean) => (id: string, entryId: string) =>
    (link ? a.addCollectionToEntry : a.removeCollectionFromEntry)({ collectionId: id, entryId }),
  quest: (a: WorkspaceActions, link: boolean) => (id: string, entryId: string) =>
    (link ? a.addQuestToEntry : a.removeQuestFromEntry)({ questId: id, entryId }),
};
const deleteActions = {
  note: (a: WorkspaceActions, id: string) => a.deleteNote({ noteId: id }),
  tag: (a: WorkspaceActions, id: string) => a.deleteTag({ tagId: id }),
  collection: (a: WorkspaceActions, id: string) => a.deleteCollection({ collectionId: id }),
  quest: (a: WorkspaceActions, id: string) => a.deleteQuest({ questId: id }),
};

const ACTIONS: Action[] = [
  {
    weight: 8,
    act: async ({ member }) => {
      member.online = !member.online;
      if (member.online) member.network.enable();
      else member.network.disable();
      return member.online ? "reconnects" : "disconnects";
    },
  },
  {
    weight: 6,
    act: async ({ run, member, step }) => {
      await run.acknowledge(member, step);
      return "waits until the server has everything";
    },
  },
  { weight: 12, act: async ({ actions, step }) => `newNote ${actions.newNote({ text: `<p>note ${step}</p>` }).$jazz.id}` },
  {
    weight: 6,
    act: async ({ run, actions }) => {
      const tagId = actions.createNewTag({ name: run.rng.pick(TAG_NAMES)! });
      // the tag picker merges the tags of one name whenever it writes
      await actions.repairTags();
      return `createNewTag ${tagId}`;
    },
  },
  {
    weight: 5,
    act: async ({ run, actions, ids, step }) => {
      const parentCollectionId = run.rng.below(3) === 0 ? run.rng.pick(ids.collection) : undefined;
      return `createNewCollection ${await actions.createNewCollection({ name: `c${step}`, parentCollectionId })}`;
    },
  },
  {
    weight: 6,
    act: async ({ run, actions, ids, step }) => {
      const parentQuestId = run.rng.below(3) === 0 ? run.rng.pick(ids.quest) : undefined;
      return `newTodo ${await actions.newTodo({ text: `todo ${step}`, parentQuestId })}`;
    },
  },
  {
    weight: 20,
    act: async ({ run, actions, ids }) => {
      const kind = run.rng.pick(["tag", "collection", "quest"] as const)!;
      const other = run.rng.pick(ids[kind]);
      const entryId = run.rng.pick(ids.note);
      if (!other || !entryId) return `link ${kind}: nothing to link`;
      const link = run.rng.below(3) > 0;
      await linkActions[kind](actions, link)(other, entryId);
      return `${link ? "link" : "unlink"} ${kind} ${other} with note ${entryId}`;
    },
  },
  {
    weight: 10,
    act: async ({ run, member, actions, ids, step }) => {
      const noteId = run.rng.pick(ids.note);
      if (!noteId) return "edit: no note";
      const note = await Entry.load(noteId, { loadAs: member.account, resolve: { text: true } });
      if (!note.$isLoaded) return `edit: note ${noteId} not loaded`;
      // the note view settles the links of the note it shows
      await actions.repairNote(noteId);
      const text = `<p>${member.name} edits ${step}</p>`;
      note.text.$jazz.applyDiff(text);
      return `edit ${noteId} to ${text}`;
    },
  },
  {
    weight: 7,
    act: async ({ run, member, ids }) => {
      const questId = run.rng.pick(ids.quest);
      if (!questId) return "check: no todo item";
      const quest = await Quest.load(questId, { loadAs: member.account });
      if (!quest.$isLoaded) return `check: todo item ${questId} not loaded`;
      const completed = run.rng.below(2) === 0;
      quest.$jazz.set("completed", completed);
      return `${completed ? "check" : "uncheck"} ${questId}`;
    },
  },
  {
    weight: 20,
    act: async ({ run, actions, ids }) => {
      const kind = run.rng.pick(["note", "tag", "collection", "quest"] as const)!;
      const target = run.rng.pick(ids[kind]);
      if (!target) return `delete ${kind}: nothing to delete`;
      await deleteActions[kind](actions, target);
      return `delete ${kind} ${target}`;
    },
  },
];
const TOTAL_WEIGHT = ACTIONS.reduce((sum, action) => sum + action.weight, 0);

/** One action of `member`, chosen by the run's generator; what it did, for the log. */
export async function randomAction(run: Run, member: Member, step: number): Promise<string> {
  const workspace = await run.workspaceOf(member);
  const actions = workspaceActions({ clerkUserId: `user_${member.name}`, workspace, loadAs: member.account });
  const listed = (list: { $jazz: { raw: { asArray(): unknown[] } } }) =>
    list.$jazz.raw.asArray().filter((id): id is string => typeof id === "string");
  const ids = {
    note: listed(workspace.notes),
    tag: Object.values(workspace.tags.$jazz.raw.toJSON() as Record<string, string>),
    collection: listed(workspace.collections),
    quest: listed(workspace.quests),
  };
  let choice = run.rng.below(TOTAL_WEIGHT);
  const action = ACTIONS.find((a) => (choice -= a.weight) < 0)!;
  return action.act({ run, member, step, actions, ids });
}
