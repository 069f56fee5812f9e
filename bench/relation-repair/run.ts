// The whole-workspace relation repair over a journal of 1,000 notes, each on 3 of 20 tags, in a
// collection and on a todo item, all consistent (what a repair meets nearly always), beside the
// baseline of the same run: reading every list the repair reads, without settling anything; and the two
// repairs the app runs, of the tags (when they are written) and of the note shown.
// Run: npx tsx bench/relation-repair/run.ts
import { Collection, Entry, QuendelWorkspace, Quest, Tag } from "@quendelworth/jazz-schema";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";
import { actionsWorkspaceResolve, workspaceActions } from "@quendelworth/shared-model";
import { median } from "@quendelworth/utils/bench-stats";
import { Group } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";

const NOTES = 1_000;
await setupJazzTestSync();
const alice = await createJazzTestAccount({ isCurrentActiveAccount: true });
const group = Group.create({ owner: alice });
const created = newTestWorkspace(group);
const workspace = await created.$jazz.ensureLoaded({ resolve: actionsWorkspaceResolve });
const actions = workspaceActions({ clerkUserId: "user_bench", workspace, loadAs: alice });

const tags = Array.from({ length: 20 }, (_, i) => actions.createNewTag({ name: `tag ${i}` }));
const collections = await Promise.all(Array.from({ length: 5 }, (_, i) => actions.createNewCollection({ name: `c${i}` })));
const quests = await Promise.all(Array.from({ length: 5 }, (_, i) => actions.newTodo({ text: `<p>q${i}</p>` })));
for (let n = 0; n < NOTES; n++) {
  const entryId = actions.newNote({ text: `<p>note ${n}</p>` }).$jazz.id;
  for (let k = 0; k < 3; k++) await actions.addTagToEntry({ tagId: tags[(n * 7 + k * 3) % tags.length]!, entryId });
  await actions.addCollectionToEntry({ collectionId: collections[n % collections.length]!, entryId });
  await actions.addQuestToEntry({ questId: quests[n % quests.length]!, entryId });
}

const ids = (list: unknown) => (list as { $jazz: { raw: { asArray(): unknown[] } } }).$jazz.raw.asArray() as string[];
async function readAll() {
  const ws = await QuendelWorkspace.load(workspace.$jazz.id, { loadAs: alice, resolve: actionsWorkspaceResolve });
  if (!ws.$isLoaded) throw new Error("workspace");
  for (const id of ids(ws.notes)) await Entry.load(id, { loadAs: alice, resolve: { tags: true, collections: true, quests: true } });
  for (const id of tags) await Tag.load(id, { loadAs: alice, resolve: { entries: true } });
  for (const id of collections) await Collection.load(id, { loadAs: alice, resolve: { entries: true, childCollections: true } });
  for (const id of quests) await Quest.load(id, { loadAs: alice, resolve: { entries: true, childQuests: true, parentQuests: true } });
}

const time = async (run: () => Promise<unknown>) => {
  const start = performance.now();
  await run();
  return performance.now() - start;
};
const rounds = 5;
const baseline: number[] = [];
const repair: number[] = [];
const tagsOnly: number[] = [];
const oneNote: number[] = [];
const someNote = ids(workspace.notes)[NOTES / 2]!;
for (let i = 0; i < rounds; i++) {
  baseline.push(await time(readAll));
  repair.push(await time(() => actions.repairRelations()));
  tagsOnly.push(await time(() => actions.repairTags()));
  oneNote.push(await time(() => actions.repairNote(someNote)));
}
console.log(`${NOTES} notes, 3 tags, a collection and a todo item each; median of ${rounds}`);
console.log(`reading the lists (baseline): ${median(baseline).toFixed(0)} ms`);
console.log(`repairRelations:              ${median(repair).toFixed(0)} ms`);
console.log(`repairTags (the tag picker):  ${median(tagsOnly).toFixed(1)} ms`);
console.log(`repairNote (a note shown):    ${median(oneNote).toFixed(1)} ms`);
process.exit(0);
