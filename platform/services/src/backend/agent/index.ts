import type { LanguageModel } from "ai";
import type { Account } from "jazz-tools";
import { answerOf, ServiceError, type Answer } from "../../http/errors.ts";
import type { AiSettings } from "../../settings.ts";
import type { WebContentOptions } from "../web-content.ts";
import type { MembersOf } from "./access.ts";
import { describeModel } from "./describe-model.ts";
import type { RunOutcome } from "./run.ts";
import type { ScopeIds } from "./scope.ts";
import type { QwObject, RunChatBody, RunChatData } from "@quendelworth/shared-model";

/** The backend's own record of the runs under way, so that a run a stopped process left is ended on the next start. */
export type RunLog = {
  begin(chatId: string, scope: ScopeIds): void;
  end(chatId: string): void;
  open(): ScopeIds[];
};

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
  runLog?: RunLog;
};

/** Turns whose creations are remembered, so that a turn run again creates nothing twice. */
const REMEMBERED_TURNS = 500;

type Running = { abort: AbortController; done: Promise<RunOutcome> };

export type Agent = {
  /** Checks a run request of `clerkUserId` and, when it may run, starts it in the background. */
  request(clerkUserId: string, req: RunChatBody, hooks?: { onFirstText?: () => void }): Promise<Answer<RunChatData>>;
  /** The run of a chat, while one runs. */
  running(chatId: string): Promise<RunOutcome> | undefined;
  /** Ends the chats of runs that a stopped process left behind ("error", the assistant was interrupted). */
  sweep(): Promise<number>;
  close(): Promise<void>;
};

export function createAgent(opts: AgentOptions): Agent {
  const log = opts.log ?? (() => {});
  let model: Promise<LanguageModel> | undefined = opts.model ? Promise.resolve(opts.model) : undefined;
  const modelOf = () => (model ??= loadModel().then((m) => m.selectModel(opts.settings)));
  if (!opts.model) log(`agent: answering with ${describeModel(opts.settings)}`);
  const runs = new Map<string, Running>();
  let closed = false;

  const createdByTurn = new Map<string, Map<string, QwObject>>();
  const createdOf = (key: string) => {
    let created = createdByTurn.get(key);
    if (created) createdByTurn.delete(key);
    else created = new Map();
    createdByTurn.set(key, created);
    for (const old of createdByTurn.keys()) {
      if (createdByTurn.size <= REMEMBERED_TURNS) break;
      createdByTurn.delete(old);
    }
    return created;
  };

  const start = (worker: Account, turn: { replyMessageId: string; scope: ScopeIds }, onFirstText?: () => void) => {
    const { chatId } = turn.scope;
    // one run per chat: a new request ends the running one, and starts once it has ended
    const previous = runs.get(chatId);
    previous?.abort.abort("superseded");
    const abort = new AbortController();
    const done: Promise<RunOutcome> = (async () => {
      await previous?.done.catch(() => {});
      if (abort.signal.aborted && abort.signal.reason === "superseded") return { end: "superseded" as const, writes: 0, characters: 0 };
      opts.runLog?.begin(chatId, turn.scope);
      const [{ runTurn }, chosen] = await Promise.all([loadRun(), modelOf()]);
      const deps = { worker, model: chosen, settings: opts.settings, webContent: opts.webContent, log, flushMs: opts.flushMs, fetch: opts.fetch };
      return runTurn(deps, turn, abort.signal, createdOf(`${chatId}:${turn.replyMessageId}`), onFirstText);
    })()
      .catch(async (error: unknown): Promise<RunOutcome> => {
        log(`agent: a turn of chat ${chatId} broke off: ${error instanceof Error ? error.message : String(error)}`);
        const { endChat, BROKE_OFF_TEXT } = await loadRun();
        await endChat(worker, turn.scope, BROKE_OFF_TEXT).catch(() => false);
        return { end: "error", writes: 0, characters: 0, errorText: BROKE_OFF_TEXT };
      })
      .finally(() => {
        if (runs.get(chatId)?.done !== done) return;
        runs.delete(chatId);
        opts.runLog?.end(chatId);
      });
    runs.set(chatId, { abort, done });
  };

  return {
    request(clerkUserId, req, hooks) {
      return answerOf(async () => {
        if (closed) throw new ServiceError(404, "The backend is shutting down. Try again in a moment.");
        const worker = await opts.account();
        const { checkRunRequest } = await loadAccess();
        const check = await checkRunRequest(worker, clerkUserId, req, opts.membersOf);
        if (!check.ok) {
          log(`agent: refused a run of chat ${req.chatId} (${check.status}: ${check.message})`);
          throw new ServiceError(check.status, check.message);
        }
        start(worker, { replyMessageId: req.replyMessageId, scope: check.scope }, hooks?.onFirstText);
        return { accepted: true } as const;
      }, 202);
    },
    running(chatId) {
      return runs.get(chatId)?.done;
    },
    async sweep() {
      const left = opts.runLog?.open() ?? [];
      if (left.length === 0) return 0;
      const worker = await opts.account();
      const { endChat, INTERRUPTED_TEXT } = await loadRun();
      let ended = 0;
      for (const scope of left) {
        if (runs.has(scope.chatId)) continue;
        if (await endChat(worker, scope, INTERRUPTED_TEXT).catch(() => false)) ended++;
        opts.runLog?.end(scope.chatId);
      }
      if (ended > 0) log(`agent: ended ${ended} chat${ended === 1 ? "" : "s"} that a stopped backend left answering`);
      return ended;
    },
    async close() {
      closed = true;
      const all = [...runs.values()];
      for (const run of all) run.abort.abort("shutdown");
      await Promise.all(all.map((run) => run.done.catch(() => {})));
      // the runs' last writes (their "error") reach the sync server before the session closes
      if (all.length > 0) await (await opts.account()).$jazz.waitForAllCoValuesSync({ timeout: 5_000 }).catch(() => {});
    },
  };
}
