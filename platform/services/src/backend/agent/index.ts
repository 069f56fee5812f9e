import type { LanguageModel } from "ai";
import type { Account } from "jazz-tools";
import type { AiSettings } from "../../settings.ts";
import type { WebContentOptions } from "../web-content.ts";
import type { MembersOf, RunRequest } from "./access.ts";
import { describeModel } from "./describe-model.ts";
import type { RunOutcome } from "./run.ts";

// The run and its model library load with the first turn, and the access check (with the record
// schemas) with the first request, not when the backend starts.
const loadAccess = () => import("./access.ts");
const loadRun = () => import("./run.ts");
const loadModel = () => import("./model.ts");

export type AgentOptions = {
  /** The backend's own account, which administers every workspace. */
  account: () => Promise<Account>;
  /** The workspace's members from the backend's own table. */
  membersOf: MembersOf;
  settings: AiSettings;
  webContent: WebContentOptions;
  /** Stands in for the configured model (tests). */
  model?: LanguageModel;
  log?: (line: string) => void;
  flushMs?: number;
  fetch?: typeof fetch;
};

type Envelope = { data: { accepted: true } | null; error: { message: string } | null };
export type RunChatAnswer = { status: 202 | 403 | 404; body: Envelope };

type Running = { abort: AbortController; done: Promise<RunOutcome> };

export type Agent = {
  /** Checks a run request of `clerkUserId` and, when it may run, starts it in the background. */
  request(clerkUserId: string, req: RunRequest, hooks?: { onFirstText?: () => void }): Promise<RunChatAnswer>;
  /** The run of a chat, while one runs. */
  running(chatId: string): Promise<RunOutcome> | undefined;
  close(): Promise<void>;
};

export function createAgent(opts: AgentOptions): Agent {
  const log = opts.log ?? (() => {});
  let model: Promise<LanguageModel> | undefined = opts.model ? Promise.resolve(opts.model) : undefined;
  const modelOf = () => (model ??= loadModel().then((m) => m.selectModel(opts.settings)));
  if (!opts.model) log(`agent: answering with ${describeModel(opts.settings)}`);
  const runs = new Map<string, Running>();
  let closed = false;

  type Turn = Parameters<Awaited<ReturnType<typeof loadRun>>["runTurn"]>[1];
  const start = (worker: Account, turn: Turn, onFirstText?: () => void) => {
    // one run per chat: a new request ends the running one first
    const previous = runs.get(turn.chatId);
    previous?.abort.abort();
    const abort = new AbortController();
    const done: Promise<RunOutcome> = (async () => {
      await previous?.done.catch(() => {});
      if (abort.signal.aborted) return { end: "superseded" as const, writes: 0, characters: 0 };
      const [{ runTurn }, chosen] = await Promise.all([loadRun(), modelOf()]);
      const deps = { worker, model: chosen, settings: opts.settings, webContent: opts.webContent, log, flushMs: opts.flushMs, fetch: opts.fetch };
      return runTurn(deps, turn, abort.signal, onFirstText);
    })()
      .catch((error: unknown): RunOutcome => {
        log(`agent: a turn of chat ${turn.chatId} broke off: ${error instanceof Error ? error.message : String(error)}`);
        return { end: "error", writes: 0, characters: 0 };
      })
      .finally(() => {
        if (runs.get(turn.chatId)?.done === done) runs.delete(turn.chatId);
      });
    runs.set(turn.chatId, { abort, done });
  };

  return {
    async request(clerkUserId, req, hooks) {
      if (closed) return { status: 404, body: { data: null, error: { message: "The backend is shutting down. Try again in a moment." } } };
      const worker = await opts.account();
      const { checkRunRequest } = await loadAccess();
      const check = await checkRunRequest(worker, clerkUserId, req, opts.membersOf);
      if (!check.ok) {
        log(`agent: refused a run of chat ${req.chatId} (${check.status}: ${check.message})`);
        return { status: check.status, body: { data: null, error: { message: check.message } } };
      }
      start(worker, { ...req, clerkUserId, memberChatsId: check.memberChatsId }, hooks?.onFirstText);
      return { status: 202, body: { data: { accepted: true }, error: null } };
    },
    running(chatId) {
      return runs.get(chatId)?.done;
    },
    async close() {
      closed = true;
      const all = [...runs.values()];
      for (const run of all) run.abort.abort();
      await Promise.all(all.map((run) => run.done.catch(() => {})));
    },
  };
}
