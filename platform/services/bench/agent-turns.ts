// Chat turns with the offline model through the local cloud: from the send on one device of a
// member to the first answer text on the member's second device, and the sync transactions
// the agent writes per 1,000 streamed characters. The baseline is the same two devices seeing
// one plain write of the draft, measured in the same run.
import { Chat, ChatMessage } from "@quendelworth/jazz-schema";
import { simulateReadableStream } from "ai";
import { MockLanguageModelV3 } from "ai/test";
import type { Account } from "jazz-tools";
import { loadChat, prepareTurn, settled, startAgentCloud } from "../test/agent-fixture.ts";
import { percentile } from "@quendelworth/utils/bench-stats";

const TURNS = Number(process.env.QW_BENCH_TURNS ?? 50);
const REQUESTS = ["what is in this workspace", "find notes about garden", "create a todo item: Task", "What is the meaning of life?"];

const quantile = (values: number[], q: number) => percentile(values, q * 100);

/** Resolves with the time at which `check` first holds for the message as `account` sees it. */
const whenSeen = (account: Account, id: string, check: (message: unknown) => boolean) =>
  new Promise<number>((resolve) => {
    const unsubscribe = ChatMessage.subscribe(id, { loadAs: account, resolve: { parts: { $each: { text: true, $onError: "catch" } } } }, (message) => {
      if (!check(message)) return;
      resolve(performance.now());
      queueMicrotask(() => unsubscribe());
    });
  });

type Part = { $isLoaded: boolean; type: string; text?: { toString(): string } } | null;
const partsOf = (message: unknown) => [...((message as { parts: Iterable<Part> }).parts ?? [])].filter((p) => p?.$isLoaded) as Exclude<Part, null>[];
const answerText = (message: unknown) => partsOf(message).filter((p) => p.type === "text").map((p) => String(p.text)).join("");

/** Transactions written by `writer`'s sessions into a record. */
const txsBy = (record: { $jazz: { raw: { core: { knownState(): { sessions: Record<string, number> } } } } }, writer: string) =>
  Object.entries(record.$jazz.raw.core.knownState().sessions)
    .filter(([session]) => session.startsWith(writer))
    .reduce((sum, [, n]) => sum + n, 0);

async function main() {
  const env = await startAgentCloud("qw-bench-agent-");
  try {
    const alice = await env.chatter("alice@example.com");
    const laptop = await env.device(alice.account);
    const chatId = alice.chat.$jazz.id;
    const worker = env.worker.accountID;

    // baseline: a draft edit on the phone, seen on the laptop
    const baseline: number[] = [];
    for (let i = 0; i < TURNS; i++) {
      const chat = await loadChat(alice.account, chatId);
      const draftId = chat.messages.at(-1)!.$jazz.id;
      const draft = await ChatMessage.load(draftId, { loadAs: alice.account, resolve: { parts: { $each: { text: true } } } });
      if (!draft.$isLoaded) throw new Error("draft not loaded");
      const text = `draft ${i}`;
      const seen = whenSeen(laptop, draftId, (m) => answerText(m) === text);
      const t0 = performance.now();
      (draft.parts[0] as unknown as { text: { $jazz: { applyDiff(t: string): void } } }).text.$jazz.applyDiff(text);
      baseline.push((await seen) - t0);
    }

    const firstText: number[] = [];
    let transactions = 0;
    let characters = 0;
    let textWrites = 0;
    for (let i = 0; i < TURNS; i++) {
      const before = await Chat.load(chatId, { loadAs: laptop });
      const chatTxsBefore = before.$isLoaded ? txsBy(before as never, worker) : 0;
      const t0 = performance.now();
      const request = REQUESTS[i % REQUESTS.length]!;
      const { replyMessageId } = await prepareTurn(alice, request.endsWith("Task") ? `${request} ${i}` : request);
      const seen = whenSeen(laptop, replyMessageId, (m) => answerText(m).length > 0);
      const answer = await env.runChat(await alice.token("qw-main"), { chatId, workspaceId: alice.workspaceId, replyMessageId });
      if (answer.status !== 202) throw new Error(`runChat answered ${answer.status}`);
      firstText.push((await seen) - t0);
      const done = await settled(laptop, chatId);
      if (done.state !== "human") throw new Error(`turn ${i} ended in ${done.state}: ${done.errorText}`);

      // what the agent wrote for this turn: the chat's fields, the reply's list, its parts and their texts
      const reply = await ChatMessage.load(replyMessageId, {
        loadAs: laptop,
        resolve: { parts: { $each: { text: true, inputV2: { $onError: "catch" }, outputV2: { $onError: "catch" }, $onError: "catch" } } },
      } as never);
      if (!reply.$isLoaded) throw new Error("reply not loaded");
      const after = await Chat.load(chatId, { loadAs: laptop });
      transactions += (after.$isLoaded ? txsBy(after as never, worker) : 0) - chatTxsBefore;
      transactions += txsBy(reply.parts as never, worker);
      for (const part of partsOf(reply) as (Exclude<Part, null> & { inputV2?: unknown; outputV2?: unknown })[]) {
        transactions += txsBy(part as never, worker);
        for (const text of [part.text, part.inputV2, part.outputV2]) if (text && (text as { $jazz?: unknown }).$jazz) transactions += txsBy(text as never, worker);
        if (part.type === "text") {
          characters += String(part.text).length;
          textWrites += txsBy(part.text as never, worker);
        }
      }
    }

    // a model streaming at its own pace: 300 tokens of 4 characters, one every 10 ms
    const tokens = Array.from({ length: 300 }, (_, i) => `t${String(i % 100).padStart(2, "0")} `);
    const paced = await env.agentWith(
      new MockLanguageModelV3({
        doStream: async () => ({
          stream: simulateReadableStream({
            chunks: [
              { type: "text-start", id: "t" },
              ...tokens.map((delta) => ({ type: "text-delta" as const, id: "t", delta })),
              { type: "text-end", id: "t" },
              { type: "finish", finishReason: { unified: "stop", raw: undefined }, usage: { inputTokens: { total: 1, noCache: 1, cacheRead: 0, cacheWrite: 0 }, outputTokens: { total: 1, text: 1, reasoning: 0 } } },
            ] as never[],
            chunkDelayInMs: 10,
            initialDelayInMs: null,
          }),
        }),
      }),
    );
    const { replyMessageId: pacedReply } = await prepareTurn(alice, "write a long answer");
    await paced.request(alice.userId, { chatId, workspaceId: alice.workspaceId, replyMessageId: pacedReply });
    const pacedOutcome = await paced.running(chatId);
    const pacedMessage = await ChatMessage.load(pacedReply, { loadAs: laptop, resolve: { parts: { $each: { text: true, $onError: "catch" } } } });
    if (!pacedMessage.$isLoaded) throw new Error("reply not loaded");
    const pacedText = partsOf(pacedMessage).find((p) => p.type === "text")!;
    const pacedWrites = txsBy(pacedText.text as never, worker);
    const pacedChars = String(pacedText.text).length;

    const p50 = quantile(firstText, 0.5);
    const p95 = quantile(firstText, 0.95);
    const base = quantile(baseline, 0.5);
    const textPerK = (textWrites / characters) * 1000;
    const pacedPerK = (pacedWrites / pacedChars) * 1000;
    console.log(`agent turns (offline model, ${TURNS} turns): send to first answer text on the second device`);
    console.log(`  baseline, one draft write seen on the second device: p50 ${base.toFixed(1)} ms`);
    console.log(`  first answer text: p50 ${p50.toFixed(1)} ms (${(p50 / base).toFixed(1)}x baseline), p95 ${p95.toFixed(1)} ms (${(p95 / base).toFixed(1)}x baseline)`);
    console.log(`  text writes: ${textWrites} for ${characters} streamed characters, ${textPerK.toFixed(1)} per 1,000 characters`);
    console.log(`  every transaction of the agent (state, parts, tool input and output, text): ${(transactions / TURNS).toFixed(1)} per turn, ${((transactions / characters) * 1000).toFixed(1)} per 1,000 characters`);
    console.log(`  a paced stream (4-character tokens every 10 ms): ${pacedWrites} text writes for ${pacedChars} characters, ${pacedPerK.toFixed(1)} per 1,000 characters (${pacedOutcome?.end})`);
    const goals = [p50 <= 150, p95 <= 400, textPerK <= 40, pacedPerK <= 40];
    console.log(`  goals p50 <= 150 ms, p95 <= 400 ms, <= 40 text writes per 1,000 characters: ${goals.every(Boolean) ? "met" : "NOT met"}`);
  } finally {
    await env.stop();
  }
}

await main();
