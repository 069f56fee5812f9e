// The backend's worker session on a machine whose clock is off (see skewed-clock.ts), driven over IPC by
// clock-skew.test.ts: it writes into a workspace, then reports what it sees of it.
import "./skewed-clock.ts";
import { Entry, Quest, QuendelWorkspace } from "@quendelworth/jazz-schema";
import { actionsWorkspaceResolve, workspaceActions } from "@quendelworth/shared-model";
import { workerSession } from "../../src/backend/procedures/worker-session.ts";
import { eventually } from "../../src/testing/sync-members.ts";

export type SkewedWorkerStart = { worker: { accountID: string; accountSecret: string }; syncUrl: string; ca: string; workspaceId: string };
export type SkewedWorkerWrote = { noteId: string; questId: string };
export type SkewedWorkerSees = { notes: string[]; noteText: string | null; completed: boolean | null };

const messages: unknown[] = [];
let wake: (() => void) | undefined;
process.on("message", (message) => {
  messages.push(message);
  wake?.();
});
const next = async <T>() => {
  while (messages.length === 0) await new Promise<void>((resolve) => (wake = resolve));
  return messages.shift() as T;
};
const send = (message: unknown) => new Promise<void>((resolve) => process.send!(message, () => resolve()));

const start = await next<SkewedWorkerStart>();
const session = workerSession({ worker: start.worker, syncUrl: start.syncUrl, ca: start.ca });
const account = await session.account();
const workspace = await QuendelWorkspace.load(start.workspaceId, { loadAs: account, resolve: actionsWorkspaceResolve });
if (!workspace.$isLoaded) throw new Error("the workspace did not load");
const actions = workspaceActions({ clerkUserId: "user_skewed", workspace, loadAs: account });

const note = actions.newNote({ text: "<p>written on a wrong clock</p>" });
const questId = await actions.newTodo({ text: "Checked on a wrong clock" });
const quest = await Quest.load(questId, { loadAs: account });
if (!quest.$isLoaded) throw new Error("the todo item did not load");
quest.$jazz.set("completed", true);
await account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
await send({ noteId: note.$jazz.id, questId } satisfies SkewedWorkerWrote);

// The other member has unchecked the item since: wait until that shows here, or report what does.
await next();
const sees = async (): Promise<SkewedWorkerSees> => {
  const [entry, item] = await Promise.all([
    Entry.load(note.$jazz.id, { loadAs: account, resolve: { text: true } }),
    Quest.load(questId, { loadAs: account }),
  ]);
  return {
    notes: workspace.notes.$jazz.raw.asArray() as string[],
    noteText: entry.$isLoaded ? entry.text.toString() : null,
    completed: item.$isLoaded ? item.completed : null,
  };
};
const seen = await eventually(async () => {
  const now = await sees();
  if (now.completed !== false) throw new Error("not unchecked yet");
  return now;
}).catch(sees);
await send(seen);
await session.close();
process.exit(0);
