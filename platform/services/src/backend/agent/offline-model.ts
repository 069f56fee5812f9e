import type {
  LanguageModelV3,
  LanguageModelV3CallOptions,
  LanguageModelV3Content,
  LanguageModelV3Prompt,
  LanguageModelV3StreamPart,
} from "@ai-sdk/provider";
import {
  aiToolFetchWebContent,
  aiToolWorkspaceCreateObjects,
  aiToolWorkspaceReadBulk,
  aiToolWorkspaceSearchAgent,
  aiToolWorkspaceSnapshot,
  aiToolWorkspaceUpdateRelations,
  parseQwObjectId,
} from "@quendelworth/shared-model";
import { htmlToMd } from "@quendelworth/utils";

// The built-in model of a machine without a model endpoint: a deterministic planner behind the
// language-model interface. It understands a fixed set of requests, answers them by calling the
// real tools, and writes a short answer from their results. Anything else gets an honest answer
// naming the settings that connect a real model.

export const OFFLINE_MODEL_ID = "offline-planner";

/** What the planner does with one request, by step: tool calls, or the final text. */
type Call = { toolName: string; input: unknown };
type Step = { calls: Call[] } | { text: string };

type Result = { toolName: string; input: unknown; output: unknown; error: string | null };

const WEB = '"Web access"';
const NOTES = '"Note tools"';

export const OFFLINE_HELP = [
  "Without a model endpoint I am a small built-in assistant and understand only these requests:",
  "- find notes about …",
  "- what does note … say",
  "- what is in this workspace",
  "- create a note: … / create a todo item: … / create a tag … / create a collection …",
  "- link note … to tag (collection, todo item) …",
  "- read https://…",
  "",
  "For open questions the backend needs a model endpoint: set QW_AI_BASE_URL (an OpenAI-compatible address), QW_AI_MODEL and, if the endpoint wants one, QW_AI_API_KEY, then restart the local cloud.",
].join("\n");

const escapeHtml = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
const paragraph = (text: string) => `<p>${escapeHtml(text)}</p>`;
const unquote = (text: string) => text.trim().replace(/^["“'«]+|["”'»]+$/g, "").replace(/[.?!]+$/, "").trim();

type Kind = "note" | "todoitem" | "tag" | "collection";
const kindOf = (word: string): Kind | "target" => {
  const w = word.toLowerCase();
  if (w.startsWith("note")) return "note";
  if (w.startsWith("todo") || w.startsWith("task")) return "todoitem";
  if (w.startsWith("tag")) return "tag";
  if (w.startsWith("collection") || w.startsWith("folder")) return "collection";
  return "target";
};
const URL_KIND = { note: "notes", todoitem: "todoitems", tag: "tags", collection: "collections" } as const;
const RELATION = { todoitem: "note_to_todoitem", tag: "note_to_tag", collection: "note_to_collection" } as const;

type Intent =
  | { kind: "create"; object: Kind; text: string }
  | { kind: "link"; note: string; target: string; targetKind: Exclude<Kind, "note"> | "target" }
  | { kind: "read-web"; urls: string[] }
  | { kind: "read-note"; note: string }
  | { kind: "find"; query: string }
  | { kind: "snapshot" }
  | { kind: "empty" }
  | { kind: "other" };

const KIND_WORD = "(note|todo(?:[ -]?item)?|task|tag|collection|folder)";

/** The request a message makes, or "other". */
export function parseRequest(message: string): Intent {
  const text = message.trim().replace(/\s+/g, " ");
  if (text === "") return { kind: "empty" };
  const urls = [...text.matchAll(/https?:\/\/[^\s<>"')\]]+/g)].map((m) => m[0].replace(/[.,;:!?]+$/, ""));
  let m: RegExpExecArray | null;
  if ((m = new RegExp(`^(?:please )?(?:create|make|add|new)(?: me)? (?:a |an |the )?(?:new )?${KIND_WORD}\\b[:,-]? ?(?:(?:called|named|titled|saying|that says|with the text) )?(.+)$`, "i").exec(text))) {
    const body = unquote(m[2]!);
    if (body) return { kind: "create", object: kindOf(m[1]!) as Kind, text: body };
  }
  if ((m = new RegExp(`^(?:please )?(?:link|attach|connect|file|put) (?:the |my )?(?:note )?(.+?) (?:to|with|under|in|into|on) (?:the |my )?(?:${KIND_WORD} )?(.+)$`, "i").exec(text))) {
    const target = m[2] ? kindOf(m[2]) : "target";
    return { kind: "link", note: unquote(m[1]!), target: unquote(m[3]!), targetKind: target === "note" ? "target" : target };
  }
  if (urls.length > 0 && /\b(read|fetch|open|summari[sz]e|what (?:does|is)|look at|get)\b/i.test(text)) {
    return { kind: "read-web", urls: urls.slice(0, 10) };
  }
  if ((m = /^(?:what does|what's in|what is in) (?:the |my )?note (.+?) say\??$/i.exec(text)) || (m = /^(?:read|show|open)(?: me)? (?:the |my )?note (.+?)\??$/i.exec(text))) {
    return { kind: "read-note", note: unquote(m[1]!) };
  }
  if (/^what(?:'s| is) in (?:this|my|the) workspace\??$|^(?:give me |show )?(?:an? )?(?:overview|summary|snapshot) of (?:this|my|the) workspace\??$/i.test(text)) {
    return { kind: "snapshot" };
  }
  if ((m = /^(?:please )?(?:find|search(?: for)?|look for|show me|list)(?: my| the| all)? (?:notes?|anything|objects|things)(?: about| on| for| mentioning| regarding| with)? (.+?)\??$/i.exec(text)) || (m = /^which notes (?:mention|are about|talk about) (.+?)\??$/i.exec(text))) {
    return { kind: "find", query: unquote(m[1]!) };
  }
  return { kind: "other" };
}

export const OFFLINE_EMPTY = 'Your message was empty. What should I do? For example "find notes about …" or "create a todo item: …".';

const TOOLS_OF: Record<Exclude<Intent["kind"], "other" | "empty">, { tool: string; switch: string }> = {
  create: { tool: aiToolWorkspaceCreateObjects.key, switch: NOTES },
  link: { tool: aiToolWorkspaceUpdateRelations.key, switch: NOTES },
  "read-web": { tool: aiToolFetchWebContent.key, switch: WEB },
  "read-note": { tool: aiToolWorkspaceReadBulk.key, switch: NOTES },
  find: { tool: aiToolWorkspaceSearchAgent.key, switch: NOTES },
  snapshot: { tool: aiToolWorkspaceSnapshot.key, switch: NOTES },
};

type QwObjectOut = { id: string; title: string; content?: string; meta?: Record<string, unknown> };
const link = (o: QwObjectOut) => `[${o.title.replace(/[[\]]/g, "") || "Untitled"}](${o.id})`;
const list = (objects: QwObjectOut[]) => objects.map((o) => `- ${link(o)}`).join("\n");
const kindOfUrl = (url: string) => parseQwObjectId(url)?.kind;
const asMarkdown = (html: string) => {
  try {
    return htmlToMd(html).trim();
  } catch {
    return html;
  }
};

/** The next step for a request, given the tool results of this turn so far. */
export function planStep(intent: Intent, results: Result[], available: Set<string>): Step {
  if (intent.kind === "other") return { text: OFFLINE_HELP };
  if (intent.kind === "empty") return { text: OFFLINE_EMPTY };
  const needs = TOOLS_OF[intent.kind];
  if (!available.has(needs.tool)) {
    return { text: `That needs the ${needs.switch} of this chat, which are switched off. Turn on ${needs.switch} and ask again.` };
  }
  const failed = results.find((r) => r.error !== null);
  if (failed) return { text: `I could not finish that: ${failed.toolName} failed with "${failed.error}".` };
  const last = results.at(-1)?.output as Record<string, unknown> | unknown[] | undefined;

  switch (intent.kind) {
    case "create": {
      if (results.length === 0) {
        const object =
          intent.object === "note" || intent.object === "todoitem"
            ? { kind: intent.object, text: paragraph(intent.text) }
            : { kind: intent.object, name: intent.text, description: paragraph(intent.text) };
        return { calls: [{ toolName: aiToolWorkspaceCreateObjects.key, input: { objects: [object] } }] };
      }
      const created = ((last as { results?: QwObjectOut[] })?.results ?? [])[0];
      const word = { note: "note", todoitem: "todo item", tag: "tag", collection: "collection" }[intent.object];
      return { text: created ? `Created the ${word} ${link(created)}.` : `The ${word} could not be created.` };
    }
    case "find": {
      if (results.length === 0) return { calls: [{ toolName: aiToolWorkspaceSearchAgent.key, input: { query: intent.query } }] };
      const { summary, results: found } = last as { summary: string; results: QwObjectOut[] };
      return { text: found.length ? `${summary}\n\n${list(found)}` : summary };
    }
    case "snapshot": {
      if (results.length === 0) return { calls: [{ toolName: aiToolWorkspaceSnapshot.key, input: { include: {} } }] };
      const s = last as Record<string, QwObjectOut[] | undefined>;
      const section = (title: string, objects: QwObjectOut[] | undefined) =>
        objects?.length ? `**${title}** (${objects.length})\n${list(objects)}` : `**${title}**: none`;
      return {
        text: [
          "This workspace holds:",
          section("Members", s.users),
          section("Recent notes", s.recentNotes),
          section("Open todo items", s.recentTodoItems),
          section("Tags", s.tags),
          section("Collections", s.collections),
        ].join("\n\n"),
      };
    }
    case "read-web": {
      if (results.length === 0) return { calls: [{ toolName: aiToolFetchWebContent.key, input: { urls: intent.urls } }] };
      const pages = last as { url: string; title: string; text: string | null }[];
      return {
        text: pages
          .map((p) => {
            const text = (p.text ?? "").trim();
            return `**[${p.title.replace(/[[\]]/g, "")}](${p.url})**\n\n${text.length > 1200 ? `${text.slice(0, 1200)}…` : text || "The page has no readable text."}`;
          })
          .join("\n\n"),
      };
    }
    case "read-note": {
      const direct = kindOfUrl(intent.note) === "notes" ? intent.note : null;
      if (results.length === 0) {
        if (direct) return { calls: [{ toolName: aiToolWorkspaceReadBulk.key, input: { urlIds: [direct], fields: ["content", "relations"] } }] };
        return { calls: [{ toolName: aiToolWorkspaceSearchAgent.key, input: { query: intent.note } }] };
      }
      if (results.at(-1)!.toolName === aiToolWorkspaceSearchAgent.key) {
        const note = (last as { results: QwObjectOut[] }).results.find((o) => kindOfUrl(o.id) === "notes");
        if (!note) return { text: `I found no note matching "${intent.note}".` };
        return { calls: [{ toolName: aiToolWorkspaceReadBulk.key, input: { urlIds: [note.id], fields: ["content", "relations"] } }] };
      }
      const note = (last as { results: QwObjectOut[] }).results[0];
      if (!note) return { text: `I found no note matching "${intent.note}".` };
      return { text: `${link(note)} says:\n\n${asMarkdown(note.content ?? "")}` };
    }
    case "link": {
      if (results.length === 0) {
        const calls: Call[] = [];
        if (kindOfUrl(intent.note) !== "notes") calls.push({ toolName: aiToolWorkspaceSearchAgent.key, input: { query: intent.note } });
        if (!kindOfUrl(intent.target)) calls.push({ toolName: aiToolWorkspaceSearchAgent.key, input: { query: intent.target } });
        if (calls.length > 0) return { calls };
      }
      if (results.every((r) => r.toolName === aiToolWorkspaceSearchAgent.key)) {
        const found = (query: string) =>
          (results.find((r) => (r.input as { query?: string }).query === query)?.output as { results?: QwObjectOut[] } | undefined)?.results ?? [];
        const noteId = kindOfUrl(intent.note) === "notes" ? intent.note : found(intent.note).find((o) => kindOfUrl(o.id) === "notes")?.id;
        const wanted = intent.targetKind === "target" ? ["todoitems", "tags", "collections"] : [URL_KIND[intent.targetKind]];
        const targetId = kindOfUrl(intent.target) ? intent.target : found(intent.target).find((o) => wanted.includes(kindOfUrl(o.id) ?? ""))?.id;
        if (!noteId) return { text: `I found no note matching "${intent.note}".` };
        if (!targetId) return { text: `I found no ${intent.targetKind === "target" ? "tag, collection or todo item" : intent.targetKind.replace("todoitem", "todo item")} matching "${intent.target}".` };
        const targetKind = kindOfUrl(targetId);
        const relation = targetKind === "tags" ? RELATION.tag : targetKind === "collections" ? RELATION.collection : RELATION.todoitem;
        return {
          calls: [
            { toolName: aiToolWorkspaceUpdateRelations.key, input: { operations: [{ action: "link", relation, fromId: noteId, toId: targetId }], returnUpdated: false } },
          ],
        };
      }
      const outcome = (last as { results: { status: string; message?: string; fromId: string; toId: string }[] }).results[0];
      if (!outcome || outcome.status === "error") return { text: `The link could not be made: ${outcome?.message ?? "no result"}.` };
      return { text: `Linked the note (${outcome.fromId}) to ${outcome.toId}.` };
    }
  }
}

// ---- reading the prompt ----

const textOf = (content: readonly { type: string; text?: string }[]) =>
  content
    .filter((p) => p.type === "text")
    .map((p) => p.text ?? "")
    .join("\n");

/** The last user message of the prompt, as sent (empty too), and the tool results that followed it. */
export function readPrompt(prompt: LanguageModelV3Prompt): { request: string; results: Result[] } {
  let userAt = -1;
  prompt.forEach((message, i) => {
    if (message.role === "user") userAt = i;
  });
  if (userAt < 0) return { request: "", results: [] };
  const request = textOf((prompt[userAt] as { content: { type: string; text?: string }[] }).content);
  const inputs = new Map<string, unknown>();
  const results: Result[] = [];
  for (const message of prompt.slice(userAt + 1)) {
    if (message.role === "assistant") {
      for (const part of message.content) if (part.type === "tool-call") inputs.set(part.toolCallId, part.input);
    }
    if (message.role === "tool" || message.role === "assistant") {
      for (const part of message.content) {
        if (part.type !== "tool-result") continue;
        const out = part.output;
        const error = out.type === "error-text" ? out.value : out.type === "error-json" ? JSON.stringify(out.value) : out.type === "execution-denied" ? "not allowed" : null;
        const output = out.type === "json" ? out.value : out.type === "text" ? out.value : null;
        results.push({ toolName: part.toolName, input: inputs.get(part.toolCallId), output, error });
      }
    }
  }
  return { request, results };
}

// ---- the model interface ----

const usage = (output: number) => ({
  inputTokens: { total: 0, noCache: 0, cacheRead: 0, cacheWrite: 0 },
  outputTokens: { total: output, text: output, reasoning: 0 },
});

let callCounter = 0;

export class OfflinePlannerModel implements LanguageModelV3 {
  readonly specificationVersion = "v3";
  readonly provider = "quendelworth";
  readonly modelId = OFFLINE_MODEL_ID;
  readonly supportedUrls = {};

  /** The step this prompt calls for. */
  step(options: LanguageModelV3CallOptions): Step {
    const { request, results } = readPrompt(options.prompt);
    const available = new Set((options.tools ?? []).map((t) => t.name));
    return planStep(parseRequest(request), results, available);
  }

  async doGenerate(options: LanguageModelV3CallOptions) {
    const step = this.step(options);
    const content: LanguageModelV3Content[] =
      "text" in step
        ? [{ type: "text", text: step.text }]
        : step.calls.map((c) => ({ type: "tool-call", toolCallId: `offline-${++callCounter}`, toolName: c.toolName, input: JSON.stringify(c.input) }));
    return {
      content,
      finishReason: { unified: "text" in step ? "stop" : "tool-calls", raw: undefined },
      usage: usage(0),
      warnings: [],
    } as Awaited<ReturnType<LanguageModelV3["doGenerate"]>>;
  }

  async doStream(options: LanguageModelV3CallOptions) {
    const step = this.step(options);
    const parts: LanguageModelV3StreamPart[] = [{ type: "stream-start", warnings: [] }];
    if ("text" in step) {
      parts.push({ type: "text-start", id: "t0" });
      // word by word, as a model streams
      for (const piece of step.text.match(/\S+\s*|\s+/g) ?? []) parts.push({ type: "text-delta", id: "t0", delta: piece });
      parts.push({ type: "text-end", id: "t0" });
    } else {
      for (const call of step.calls) {
        const toolCallId = `offline-${++callCounter}`;
        const input = JSON.stringify(call.input);
        parts.push({ type: "tool-input-start", id: toolCallId, toolName: call.toolName });
        parts.push({ type: "tool-input-delta", id: toolCallId, delta: input });
        parts.push({ type: "tool-input-end", id: toolCallId });
        parts.push({ type: "tool-call", toolCallId, toolName: call.toolName, input });
      }
    }
    parts.push({ type: "finish", finishReason: { unified: "text" in step ? "stop" : "tool-calls", raw: undefined }, usage: usage(parts.length) });
    const abort = options.abortSignal;
    const stream = new ReadableStream<LanguageModelV3StreamPart>({
      start(controller) {
        if (abort?.aborted) return controller.error(abort.reason);
        for (const part of parts) controller.enqueue(part);
        controller.close();
      },
    });
    return { stream };
  }
}
