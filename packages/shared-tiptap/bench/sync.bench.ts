// One-way sync latency of a one-character edit on a 1,000-word note: from alice's keystroke in her
// editor to the character in bob's editor, beside a raw list edit over the same accounts and the
// same in-memory sync (alice inserts one character into the text's list, until bob's list holds it).
// Prints medians, p95 and the ratio of the two.
//
// The edits come 20 ms apart (a fast typist), so each one is the first remote change of bob's
// frame and is applied at once; later ones of the same frame would wait for the next frame.
import { Editor } from "@tiptap/core";
import type { CoRichText } from "jazz-tools";
import { afterAll, beforeAll, bench, describe } from "vitest";
import { inertExtensions } from "../src/editor.fixture";
import { CoRichTextSync } from "../src/prose-mirror";
import type { RawText } from "../src/text-diff";
import { RichText } from "../src/two-writers.fixture";
import { Group } from "jazz-tools";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { median, percentile } from "@quendelworth/utils/bench-stats";

const WORDS = ["plan", "review", "ship", "notes", "meeting", "draft", "client", "budget", "team", "later"];
const note = Array.from(
  { length: 20 },
  (_, p) => `<p>${Array.from({ length: 50 }, (_, i) => WORDS[(p * 50 + i) % WORDS.length]).join(" ")}</p>`,
).join("");

const GAP_MS = 20;
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

let aliceEditor: Editor;
let bobEditor: Editor;
let aliceRaw: RawText;
let bobRaw: RawText;
const samples = { editor: [] as number[], raw: [] as number[] };

const open = (text: CoRichText) => {
  const editor = new Editor({
    element: document.createElement("div"),
    extensions: [...inertExtensions(), CoRichTextSync.configure({ coRichText: text })],
  });
  editor.commands.focus("end");
  return editor;
};

const loadAs = async (id: string, account: Parameters<typeof RichText.load>[1]["loadAs"]) => {
  const text = await RichText.load(id, { loadAs: account });
  if (!text.$isLoaded) throw new Error("cannot load the text");
  return text as CoRichText;
};

beforeAll(async () => {
  await setupJazzTestSync();
  const alice = await createJazzTestAccount({ isCurrentActiveAccount: true });
  const bob = await createJazzTestAccount();
  const group = Group.create({ owner: alice });
  group.addMember(bob, "writer");
  const forEditors = RichText.create(note, group);
  const forLists = RichText.create(note, group);
  await alice.$jazz.waitForAllCoValuesSync();
  aliceEditor = open(forEditors);
  bobEditor = open(await loadAs(forEditors.$jazz.id, bob));
  aliceRaw = forLists.$jazz.raw;
  bobRaw = (await loadAs(forLists.$jazz.id, bob)).$jazz.raw;
});

/** Resolves once `arrived` holds, checked on every change it is told of. */
const until = (subscribe: (check: () => void) => () => void, arrived: () => boolean) =>
  new Promise<void>((resolve) => {
    const stop = subscribe(() => {
      if (!arrived()) return;
      queueMicrotask(() => stop());
      resolve();
    });
  });

const p95 = (values: number[]) => percentile(values, 95);

afterAll(() => {
  const line = (name: string, values: number[]) =>
    `  ${name.padEnd(44)} ${median(values).toFixed(3).padStart(8)} ms  p95 ${p95(values).toFixed(3)} ms  (${values.length} edits)`;
  console.log(
    [
      "",
      "one-way sync of one character, 1,000-word note (median, p95)",
      line("editor to editor (the binding)", samples.editor),
      line("baseline: raw list edit to raw list", samples.raw),
      `  binding / baseline                           x${(median(samples.editor) / median(samples.raw)).toFixed(2)}`,
    ].join("\n"),
  );
  aliceEditor.destroy();
  bobEditor.destroy();
});

/** Alice's keystroke in her editor until bob's editor holds it. */
const editorEdit = async () => {
  const size = bobEditor.state.doc.content.size + 1;
  const arrived = until(
    (check) => {
      bobEditor.on("transaction", check);
      return () => bobEditor.off("transaction", check);
    },
    () => bobEditor.state.doc.content.size === size,
  );
  const start = performance.now();
  aliceEditor.view.dispatch(aliceEditor.state.tr.insertText("x"));
  await arrived;
  return performance.now() - start;
};

/** Alice's insertion into the list until bob's list holds it. */
const rawEdit = async () => {
  const length = bobRaw.entries().length + 1;
  const arrived = until(
    (check) => bobRaw.core.subscribe(check, false),
    () => (bobRaw.core.getCurrentContent() as RawText).entries().length === length,
  );
  const start = performance.now();
  aliceRaw.insertBefore(aliceRaw.entries().length - 4, "x");
  await arrived;
  return performance.now() - start;
};

describe("one-way sync of one character", () => {
  // the two paths alternate, so both see the same machine
  bench(
    "editor to editor, then raw list edit",
    async () => {
      await pause(GAP_MS);
      samples.editor.push(await editorEdit());
      await pause(GAP_MS);
      samples.raw.push(await rawEdit());
    },
    { time: 4_000, warmupTime: 300 },
  );
});
