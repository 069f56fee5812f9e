import {
  ChatMessagePartList,
  ChatMessageReasoningPart,
  ChatMessageStepStartPart,
  ChatMessageTextPart,
  ChatMessageToolUIPart,
  type ChatMessage,
} from "@quendelworth/jazz-schema";
import { co, type Group } from "jazz-tools";

/** Streamed text is written at most this often (and once more at the end). */
export const TEXT_FLUSH_MS = 50;
/** A write waits for this much text, or until `TEXT_IDLE_MS` have passed, so a slow stream is not written token by token. */
export const TEXT_FLUSH_CHARS = 40;
export const TEXT_IDLE_MS = 250;

type TextPart = co.loaded<typeof ChatMessageTextPart | typeof ChatMessageReasoningPart, { text: true }>;
type ToolPart = co.loaded<typeof ChatMessageToolUIPart>;

/** Characters per item of an appended text, and items per transaction (well under the recommended size). */
const PIECE = 64;
const PIECES_PER_WRITE = 400;

/**
 * Appends to a rich text without looking at what it holds: the cost is what arrived. The text is
 * stored in pieces of up to `PIECE` characters instead of one item per character; every reader
 * sees the same string, and only the agent, which only appends, ever writes a reply's text.
 */
export function appendText(text: unknown, addition: string) {
  const raw = (text as { $jazz: { raw: { appendItems(items: string[], after?: number, privacy?: "private"): void } } }).$jazz.raw;
  const points = Array.from(addition);
  const pieces: string[] = [];
  for (let i = 0; i < points.length; i += PIECE) pieces.push(points.slice(i, i + PIECE).join(""));
  for (let i = 0; i < pieces.length; i += PIECES_PER_WRITE) raw.appendItems(pieces.slice(i, i + PIECES_PER_WRITE), undefined, "private");
}

const json = (value: unknown) => JSON.stringify(value === undefined ? null : value);

/**
 * Writes a reply into the parts of one assistant message as it streams. Text deltas are
 * gathered and written together at most every `flushMs`; every other change (a new part,
 * a tool state) is written at once, after the text before it. After `stop()` nothing more
 * is written.
 */
export class ReplyWriter {
  private readonly owner: Group;
  private readonly parts: co.loaded<typeof ChatMessagePartList>;
  private readonly texts = new Map<string, { part: TextPart; pending: string }>();
  private readonly tools = new Map<string, ToolPart>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private timerDue = 0;
  private lastFlush = 0;
  private stopped = false;
  private closed = false;
  /** Writes made so far, one sync transaction each. */
  writes = 0;
  /** Characters of text and reasoning written. */
  characters = 0;
  /** Called after the first text reaches the records. */
  onFirstText?: () => void;

  constructor(
    message: co.loaded<typeof ChatMessage, { parts: true }>,
    private readonly flushMs = TEXT_FLUSH_MS,
  ) {
    this.parts = message.parts;
    this.owner = message.parts.$jazz.owner;
  }

  /** Removes what an earlier attempt left in the message. */
  clear() {
    if (this.stopped || this.parts.length === 0) return;
    this.parts.$jazz.splice(0, this.parts.length);
    this.writes++;
  }

  private push(part: unknown) {
    this.flush();
    this.parts.$jazz.push(part as never);
    this.writes++;
  }

  stepStart() {
    if (this.stopped) return;
    this.push(ChatMessageStepStartPart.create({ type: "step-start", text: co.richText().create("", this.owner) }, this.owner));
  }

  textStart(id: string, type: "text" | "reasoning" = "text") {
    if (this.stopped) return;
    const Kind = (type === "text" ? ChatMessageTextPart : ChatMessageReasoningPart) as unknown as {
      create(init: unknown, owner: Group): TextPart;
    };
    const part = Kind.create({ type, text: co.richText().create("", this.owner), state: "streaming" }, this.owner);
    this.texts.set(id, { part, pending: "" });
    this.push(part);
  }

  textDelta(id: string, delta: string) {
    const entry = this.texts.get(id);
    if (this.stopped || !entry || delta === "") return;
    entry.pending += delta;
    // the first text goes out at once; later text waits for enough of it, or for a pause
    let pending = 0;
    for (const e of this.texts.values()) pending += e.pending.length;
    const due = this.lastFlush === 0 ? 0 : this.lastFlush + (pending >= TEXT_FLUSH_CHARS ? this.flushMs : Math.max(this.flushMs, TEXT_IDLE_MS));
    const wait = due - Date.now();
    if (wait <= 0) return this.flush();
    if (this.timer && this.timerDue <= due) return;
    if (this.timer) clearTimeout(this.timer);
    this.timerDue = due;
    this.timer = setTimeout(() => this.flush(), wait);
  }

  textEnd(id: string) {
    const entry = this.texts.get(id);
    if (this.stopped || !entry) return;
    this.flush();
    entry.part.$jazz.set("state", "done");
    this.writes++;
    this.texts.delete(id);
  }

  /** Writes the gathered text of every streaming part. */
  flush() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = undefined;
    if (this.stopped) return;
    let wrote = false;
    for (const entry of this.texts.values()) {
      if (!entry.pending) continue;
      appendText(entry.part.text, entry.pending);
      this.characters += entry.pending.length;
      entry.pending = "";
      this.writes++;
      wrote = true;
    }
    if (wrote) {
      this.lastFlush = Date.now();
      const first = this.onFirstText;
      this.onFirstText = undefined;
      first?.();
    }
  }

  toolInputStart(toolCallId: string, toolName: string, providerExecuted = false) {
    if (this.stopped || this.tools.has(toolCallId)) return;
    const part = ChatMessageToolUIPart.create(
      {
        type: "tool",
        typeName: toolName,
        text: co.richText().create("", this.owner),
        toolCallId,
        state: "input-streaming",
        input: null,
        output: null,
        errorText: "",
        providerExecuted,
      },
      this.owner,
    );
    this.tools.set(toolCallId, part);
    this.push(part);
  }

  toolCall(toolCallId: string, toolName: string, input: unknown, providerExecuted = false) {
    if (this.stopped) return;
    this.toolInputStart(toolCallId, toolName, providerExecuted);
    const part = this.tools.get(toolCallId)!;
    this.flush();
    part.$jazz.applyDiff({ inputV2: co.plainText().create(json(input), this.owner), state: "input-available" } as never);
    this.writes++;
  }

  toolResult(toolCallId: string, output: unknown) {
    const part = this.tools.get(toolCallId);
    if (this.stopped || !part) return;
    this.flush();
    part.$jazz.applyDiff({ outputV2: co.plainText().create(json(output), this.owner), state: "output-available" } as never);
    this.writes++;
  }

  toolError(toolCallId: string, toolName: string, errorText: string, input?: unknown) {
    if (this.stopped) return;
    if (!this.tools.has(toolCallId)) this.toolCall(toolCallId, toolName, input);
    const part = this.tools.get(toolCallId)!;
    this.flush();
    part.$jazz.applyDiff({ state: "output-error", errorText });
    this.writes++;
  }

  /** Ends the reply: gathered text written, streaming parts marked done. */
  finish() {
    this.flush();
    for (const id of [...this.texts.keys()]) this.textEnd(id);
  }

  /**
   * Ends a stopped reply: gathered text is dropped, streaming text parts are marked done and every
   * tool call still open is closed with `errorText`. Nothing is written after this.
   */
  close(errorText: string) {
    if (this.timer) clearTimeout(this.timer);
    this.timer = undefined;
    if (this.closed) return;
    this.closed = true;
    for (const entry of this.texts.values()) {
      entry.pending = "";
      entry.part.$jazz.set("state", "done");
      this.writes++;
    }
    this.texts.clear();
    for (const part of this.tools.values()) {
      if (part.state === "output-available" || part.state === "output-error") continue;
      part.$jazz.applyDiff({ state: "output-error", errorText });
      this.writes++;
    }
    this.stopped = true;
  }

  /** No write after this one. */
  stop() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = undefined;
    this.stopped = true;
  }

  get isStopped() {
    return this.stopped;
  }
}
