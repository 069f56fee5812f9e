// Time per keystroke, from the editor transaction to the diff written onto the synced text,
// on notes of 1,000 and 20,000 words beside an empty note. Prints medians and their ratios.
import { Editor } from "@tiptap/core";
import { co, Group } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { afterAll, beforeAll, bench, describe } from "vitest";
import { getRichEditorExtensions } from "../src/extensions";
import { CoRichTextSync } from "../src/prose-mirror";

const noop = () => null;
const WORDS = ["plan", "review", "ship", "notes", "meeting", "draft", "client", "budget", "team", "later"];

const noteOf = (words: number) => {
  if (words === 0) return "<p></p>";
  const paragraphs: string[] = [];
  for (let w = 0; w < words; w += 50) {
    const n = Math.min(50, words - w);
    paragraphs.push(`<p>${Array.from({ length: n }, (_, i) => WORDS[(w + i) % WORDS.length]).join(" ")}</p>`);
  }
  return paragraphs.join("");
};

const sizes = [
  { name: "empty note", words: 0 },
  { name: "1,000 words", words: 1_000 },
  { name: "20,000 words", words: 20_000 },
];

const editors = new Map<string, Editor>();
const samples = new Map<string, number[]>();

beforeAll(async () => {
  await setupJazzTestSync();
  const account = await createJazzTestAccount({ isCurrentActiveAccount: true });
  const group = Group.create({ owner: account });
  for (const size of sizes) {
    const text = co.richText().create(noteOf(size.words), group);
    const editor = new Editor({
      element: document.createElement("div"),
      extensions: [
        ...getRichEditorExtensions({
          fileUpload: { uploadFile: async () => "f", fileDisplay: noop, onFileUploadKey: noop },
          link: { linkRenderer: noop },
        }),
        CoRichTextSync.configure({ coRichText: text }),
      ],
    });
    editor.commands.focus("end");
    editors.set(size.name, editor);
    samples.set(size.name, []);
  }
});

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
};

afterAll(() => {
  const base = median(samples.get("empty note") ?? [0]);
  console.log("\nkeystroke: transaction to synced write (median of each run)");
  for (const size of sizes) {
    const values = samples.get(size.name) ?? [];
    const m = median(values);
    console.log(`  ${size.name.padEnd(14)} ${m.toFixed(3).padStart(8)} ms  x${(m / base).toFixed(1)} of an empty note  (${values.length} keystrokes)`);
  }
  for (const editor of editors.values()) editor.destroy();
});

describe("keystroke", () => {
  for (const size of sizes) {
    bench(
      size.name,
      () => {
        const editor = editors.get(size.name)!;
        const start = performance.now();
        editor.view.dispatch(editor.state.tr.insertText("x"));
        samples.get(size.name)!.push(performance.now() - start);
      },
      { time: 2_000, warmupTime: 200 },
    );
  }
});
