import { ChatMessageToolUIPart, readChoice, readText, ToolPartStateSchema } from "@quendelworth/jazz-schema";
import { NOTES_HOST } from "@quendelworth/shared-model";
import { type Json, tryCatch } from "@quendelworth/utils";
import { useCoState } from "jazz-tools/react";
import type { z } from "zod";
import { logger } from "@/logging";

export type ToolState = ChatMessageToolUIPart["state"];

type MaybeText = string | { $isLoaded?: boolean; toString(): string } | null | undefined;

/** What a tool row reads of its part: the JSON texts as strings (null when absent or not loadable). */
export type ToolPartView = {
  typeName: string;
  state: ToolState;
  errorText: string;
  inputV2: string | null;
  outputV2: string | null;
};

const textOf = (text: MaybeText): string | null => {
  if (typeof text === "string") return text;
  return text && text.$isLoaded !== false ? text.toString() : null;
};

const parseText = (text: MaybeText): Json | null => {
  const raw = textOf(text);
  if (!raw) return null;
  const parsed = tryCatch(() => JSON.parse(raw) as Json);
  return parsed.error ? null : parsed.result;
};

/** The call's input and output as JSON values; missing, empty or broken texts give null. */
export function parseToolInputOutputJson(part: { inputV2?: MaybeText; outputV2?: MaybeText }): { input: Json | null; output: Json | null } {
  return { input: parseText(part.inputV2), output: parseText(part.outputV2) };
}

type Checked<S extends z.ZodTypeAny> = { value: z.output<S> | null; error: z.ZodError | null };

/** A value checked against a schema; null, false, 0 and "" count as missing and are not checked. */
export function validate<S extends z.ZodTypeAny>(schema: S, value: Json | null): Checked<S> {
  if (!value) return { value: null, error: null };
  const result = schema.safeParse(value);
  return result.success ? { value: result.data, error: null } : { value: null, error: result.error };
}

export type ToolInputOutput<I extends z.ZodTypeAny, O extends z.ZodTypeAny> = {
  input: z.output<I> | null;
  output: z.output<O> | null;
  rawInput: Json | null;
  rawOutput: Json | null;
};

type Failure = { rawInput: Json | null; rawOutput: Json | null; inputError: z.ZodError | null; outputError: z.ZodError | null };

function checkBoth<I extends z.ZodTypeAny, O extends z.ZodTypeAny>(
  part: Pick<ToolPartView, "inputV2" | "outputV2">,
  inputSchema: I,
  outputSchema: O,
  onFailure?: (failure: Failure) => void,
): ToolInputOutput<I, O> {
  const { input: rawInput, output: rawOutput } = parseToolInputOutputJson(part);
  const input = validate(inputSchema, rawInput);
  const output = validate(outputSchema, rawOutput);
  onFailure?.({ rawInput, rawOutput, inputError: input.error, outputError: output.error });
  return { input: input.value, output: output.value, rawInput, rawOutput };
}

/** The call's input and output checked against the tool's schemas; each failed check is logged. */
export function parseToolInputOutput<I extends z.ZodTypeAny, O extends z.ZodTypeAny>(part: ToolPartView, inputSchema: I, outputSchema: O) {
  return checkBoth(part, inputSchema, outputSchema, ({ rawInput, rawOutput, inputError, outputError }) => {
    const toolName = part.typeName;
    if (inputError) logger().error("Invalid input data in tool call", { toolName, input: rawInput, error: inputError });
    if (outputError) logger().error("Invalid output data in tool call", { toolName, output: rawOutput, error: outputError });
  });
}

/** The same, without logging. */
export function checkToolInputOutput<I extends z.ZodTypeAny, O extends z.ZodTypeAny>(part: ToolPartView, inputSchema: I, outputSchema: O) {
  return checkBoth(part, inputSchema, outputSchema);
}

const toolPartWithTexts = { inputV2: { $onError: "catch" }, outputV2: { $onError: "catch" } } as const;

const sameToolPart = (a: ToolPartView | null, b: ToolPartView | null) =>
  a === b ||
  (!!a &&
    !!b &&
    a.typeName === b.typeName &&
    a.state === b.state &&
    a.errorText === b.errorText &&
    a.inputV2 === b.inputV2 &&
    a.outputV2 === b.outputV2);

/** A tool part with its JSON texts, or null while it loads; follows the texts as they grow. */
export function useToolPart(toolPartId: string): ToolPartView | null {
  return useCoState(ChatMessageToolUIPart, toolPartId, {
    resolve: toolPartWithTexts,
    select: (part) =>
      part.$isLoaded
        ? {
            typeName: readText(part.typeName),
            state: readChoice(part.state, ToolPartStateSchema.options, "output-error"),
            errorText: readText(part.errorText),
            inputV2: textOf(part.inputV2 as MaybeText),
            outputV2: textOf(part.outputV2 as MaybeText),
          }
        : null,
    equalityFn: sameToolPart,
  });
}

// ---- note references ----------------------------------------------------------

const objectUrlPrefix = () => `https://${NOTES_HOST}/ws/`;

/** A note id from a bare id or a whole canonical note URL; any other URL of the notes host fails. */
export function noteIdOrUrlToNoteId({ idOrUrl }: { idOrUrl: string | null | undefined }): string | null {
  if (!idOrUrl) return null;
  const prefix = objectUrlPrefix();
  if (!idOrUrl.startsWith(prefix)) return idOrUrl;
  const match = /^([A-Za-z0-9_]+)\/notes\/([A-Za-z0-9_]+)$/.exec(idOrUrl.slice(prefix.length));
  if (!match) throw new Error("Invalid note URL");
  return match[2]!;
}

/** The same, with a failure taken as no note id. */
export const noteIdOf = (idOrUrl: string | null | undefined): string | null => {
  const { result, error } = tryCatch(() => noteIdOrUrlToNoteId({ idOrUrl }));
  return error ? null : result;
};

// ---- counts for titles --------------------------------------------------------

const KIND_NAMES: Record<string, [string, string]> = {
  note: ["Note", "Notes"],
  todoitem: ["Todo item", "Todo items"],
  tag: ["Tag", "Tags"],
  collection: ["Collection", "Collections"],
};

/** "Notes (2) and Tag": the objects counted per kind, in the order the kinds first appear. */
export function createKindCountDescription(objects: readonly { kind: string }[] | null | undefined): string {
  if (!objects || objects.length === 0) return "";
  const counts = new Map<string, number>();
  for (const { kind } of objects) counts.set(kind, (counts.get(kind) ?? 0) + 1);
  const pieces = [...counts].map(([kind, count]) => {
    const [one, many] = KIND_NAMES[kind] ?? [kind, kind];
    return count === 1 ? one : `${many} (${count})`;
  });
  if (pieces.length === 1) return pieces[0]!;
  return `${pieces.slice(0, -1).join(", ")} and ${pieces[pieces.length - 1]}`;
}

/** "1 Note", "2 Notes": the distinct notes a batch of relation changes starts from. */
export function noteCountDescription(operations: readonly { fromId: string }[] | null | undefined): string {
  const count = new Set((operations ?? []).map((op) => op.fromId)).size;
  return `${count} ${count === 1 ? "Note" : "Notes"}`;
}
