import { describe, expect, it } from "vitest";
import { parse } from "yaml";
import { noteToMarkdown, type NoteExportSource } from "./note-export";

const CREATED = Date.UTC(2026, 2, 4, 5, 6, 7, 89);
const none = { collections: [], tags: [], todoItems: [], files: [] };

/** Splits the document at its fences and reads the front matter back. */
function read(markdown: string) {
  expect(markdown.startsWith("---\n")).toBe(true);
  const end = markdown.indexOf("\n\n---\n");
  expect(end).toBeGreaterThan(0);
  return { front: parse(markdown.slice(4, end + 1)), body: markdown.slice(end + "\n\n---\n".length) };
}

const hostile = ["Plan: phase 2", "#1 priority", "- not a list", `"quoted" and 'single'`, "two\nlines", "---", "yes", "null", "  padded  ", "a: b # c"];

type Case = [string, Partial<NoteExportSource> & { html: string }, Record<string, unknown>, string | RegExp, string?];

const cases: Case[] = [
  ["no relations: only title and created_at", { html: "<h1>Plan</h1><p>do it</p>" }, { title: "Plan" }, "# Plan\n\ndo it", "plan.md"],
  [
    "a completed todo item carries a tick, an open one its name alone",
    { html: "<p>Tasks</p>", todoItems: [{ name: "Call Bob", completed: true }, { name: "Lunch", completed: false }] },
    { title: "Tasks", todo_items: ["Call Bob ✓", "Lunch"] },
    "Tasks",
  ],
  ["an empty note: empty body, fallback title", { html: "<p></p>" }, { title: "<Note>" }, "", "_note_.md"],
  ["digits at the start leave the file name", { html: "<h1>2024 review</h1>" }, { title: "2024 review" }, "# 2024 review", "_review.md"],
  ["digits straight before a word", { html: "<h1>42things</h1>" }, { title: "42things" }, "# 42things", "things.md"],
  [
    "a code block is indented without its language",
    { html: '<h1>Code</h1><pre><code class="language-ts">const a = 1;</code></pre>' },
    { title: "Code" },
    /\n {4}const a = 1;/,
  ],
  [
    "task items become plain bullets, strike-through keeps its text",
    { html: '<h1>List</h1><ul data-type="taskList"><li data-type="taskItem" data-checked="true"><p>done <s>old</s></p></li></ul>' },
    { title: "List" },
    /^# List\n\n[-*] +done old$/,
  ],
  [
    "a file atom leaves nothing in the body; its name is under files",
    { html: '<h1>Files</h1><p>see</p><quendel-file fileid="co_x"></quendel-file>', files: ["report.pdf"] },
    { title: "Files", files: ["report.pdf"] },
    "# Files\n\nsee",
  ],
  [
    "a link atom becomes an inline markdown link",
    { html: '<h1>Links</h1><p>read <a target="_blank" href="https://example.com/a" data-description="d">the doc</a></p>' },
    { title: "Links" },
    "# Links\n\nread [the doc](https://example.com/a)",
  ],
  [
    "the title in the front matter is the text as written, the body keeps its escapes",
    { html: "<h1>[draft] snake_case</h1>" },
    { title: "[draft] snake_case" },
    "# \\[draft\\] snake\\_case",
    "_draft_snake_case.md",
  ],
  [
    "every relation, in link order",
    { html: "<h1>All</h1>", collections: ["Work", "Home"], tags: ["urgent", "later"], files: ["a.png"] },
    { title: "All", collections: ["Work", "Home"], tags: ["urgent", "later"], files: ["a.png"] },
    "# All",
  ],
  [
    "hostile names read back as they were",
    { html: "<p>x</p>", collections: hostile, tags: hostile, todoItems: hostile.map((name) => ({ name, completed: false })), files: hostile },
    { title: "x", collections: hostile, tags: hostile, todo_items: hostile, files: hostile },
    "x",
  ],
];

describe("note export", () => {
  it.each(cases)("%s", (_name, given, front, body, fileName) => {
    const exported = noteToMarkdown({ ...none, createdAt: CREATED, ...given });
    const doc = read(exported.markdown);
    expect(doc.front).toEqual({ ...front, created_at: "2026-03-04T05:06:07.089Z" });
    // keys in their fixed order
    expect(Object.keys(doc.front)).toEqual(["title", "created_at", ...Object.keys(front).filter((k) => k !== "title")]);
    if (typeof body === "string") expect(doc.body).toBe(body);
    else expect(doc.body).toMatch(body);
    if (fileName) expect(exported.fileName).toBe(fileName);
  });

  it.each([
    ["a colon and a hash", "<h1>Plan: phase #2</h1>"],
    ["a leading dash", "<h1>- dash</h1>"],
    ["quotes", `<h1>"Quoted" 'title'</h1>`],
    ["a fence", "<p>--- fence</p>"],
  ])("a title with %s reads back the same", (_name, html) => {
    const exported = noteToMarkdown({ ...none, createdAt: CREATED, html });
    expect(read(exported.markdown).front.title).toBe(exported.title);
    expect(exported.fileName).toMatch(/^[a-z0-9_]+\.md$/);
  });

  it("a 400-character heading gives a file name that fits the file system, extension kept", () => {
    const exported = noteToMarkdown({ ...none, createdAt: CREATED, html: `<h1>${"Long heading ".repeat(31)}end</h1>` });
    expect(exported.title).toHaveLength(406);
    expect(exported.fileName).toBe(`${"long_heading_".repeat(20).slice(0, 252)}.md`);
  });
});
