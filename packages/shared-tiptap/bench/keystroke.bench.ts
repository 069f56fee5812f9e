// Time per keystroke, from the editor transaction to the diff written onto the synced text,
// on notes of 1,000 and 20,000 words beside an empty note. Prints medians and their ratios.
//
// Baseline measured in the same run: the same editors with the framework's own write path (the
// whole document written and the whole string handed to `$jazz.applyDiff`, change notifications
// through `$jazz.subscribe`). Both run on the installed (patched) sync package, whose list updates
// speed up the baseline's writes as well.
import { Editor, Extension } from "@tiptap/core";
import { Plugin, PluginKey, Selection } from "@tiptap/pm/state";
import { co, Group, type CoRichText } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { afterAll, beforeAll, bench, describe } from "vitest";
import { inertExtensions } from "../src/editor.fixture";
import { CoRichTextSync } from "../src/prose-mirror";
import { docToHtml, htmlToDoc } from "../src/serde";
import { median, percentile } from "@quendelworth/utils/bench-stats";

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

/** The write path the binding replaced: whole-string `applyDiff`, notifications through jazz. */
const FrameworkDiffSync = Extension.create<{ coRichText: CoRichText | null }>({
  name: "frameworkDiffSync",
  addOptions: () => ({ coRichText: null }),
  addProseMirrorPlugins() {
    const text = this.options.coRichText!;
    let writing = false;
    return [
      new Plugin({
        key: new PluginKey("frameworkDiffSync"),
        state: {
          init(_config, state) {
            const writable = state as unknown as { doc: ReturnType<typeof htmlToDoc>; selection: Selection };
            writable.doc = htmlToDoc(text.toString(), state.schema);
            writable.selection = Selection.atStart(writable.doc);
            return null;
          },
          apply(tr) {
            if (!tr.docChanged) return null;
            writing = true;
            try {
              text.$jazz.applyDiff(docToHtml(tr.doc));
            } finally {
              writing = false;
            }
            return null;
          },
        },
        view() {
          // as before: every write notifies a new text object, ignored while writing
          const unsubscribe = text.$jazz.subscribe(() => void writing);
          return { destroy: unsubscribe };
        },
      }),
    ];
  },
});

const paths = [
  { name: "binding", sync: (text: CoRichText) => CoRichTextSync.configure({ coRichText: text }) },
  { name: "applyDiff", sync: (text: CoRichText) => FrameworkDiffSync.configure({ coRichText: text }) },
];

const key = (path: string, size: string) => `${path}: ${size}`;
const editors = new Map<string, Editor>();
const samples = new Map<string, number[]>();

beforeAll(async () => {
  await setupJazzTestSync();
  const account = await createJazzTestAccount({ isCurrentActiveAccount: true });
  const group = Group.create({ owner: account });
  for (const path of paths) {
    for (const size of sizes) {
      const text = co.richText().create(noteOf(size.words), group);
      const editor = new Editor({
        element: document.createElement("div"),
        extensions: [
          ...inertExtensions(),
          path.sync(text),
        ],
      });
      editor.commands.focus("end");
      editors.set(key(path.name, size.name), editor);
      samples.set(key(path.name, size.name), []);
    }
  }
  await account.$jazz.waitForAllCoValuesSync();
});

const p95 = (values: number[]) => percentile(values, 95);

afterAll(() => {
  const lines = ["", "keystroke: transaction to synced write (median and p95 of each run)"];
  for (const path of paths) {
    const base = median(samples.get(key(path.name, "empty note"))!);
    lines.push(path.name === "binding" ? "  the binding (changed blocks)" : "  baseline: framework applyDiff of the whole string");
    for (const size of sizes) {
      const values = samples.get(key(path.name, size.name))!;
      const m = median(values);
      lines.push(
        `    ${size.name.padEnd(14)} ${m.toFixed(3).padStart(8)} ms  x${(m / base).toFixed(1)} of an empty note  p95 ${p95(values).toFixed(3)} ms  (${values.length} keystrokes)`,
      );
    }
  }
  lines.push("  baseline / binding");
  for (const size of sizes) {
    const ratio = median(samples.get(key("applyDiff", size.name))!) / median(samples.get(key("binding", size.name))!);
    lines.push(`    ${size.name.padEnd(14)} x${ratio.toFixed(1)}`);
  }
  console.log(lines.join("\n"));
  for (const editor of editors.values()) editor.destroy();
});

for (const path of paths) {
  describe(`keystroke, ${path.name}`, () => {
    for (const size of sizes) {
      bench(
        size.name,
        () => {
          const editor = editors.get(key(path.name, size.name))!;
          const start = performance.now();
          editor.view.dispatch(editor.state.tr.insertText("x"));
          samples.get(key(path.name, size.name))!.push(performance.now() - start);
        },
        { time: 2_000, warmupTime: 200 },
      );
    }
  });
}
