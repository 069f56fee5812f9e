import { Entry, readAttachment, readNamed, readQuest } from "@quendelworth/jazz-schema";
import { htmlToMd, isoTime, parseIdentifier, titleForMd } from "@quendelworth/utils";
import type { Account } from "jazz-tools";
import { stringify } from "yaml";
import { fitFileName } from "@/lib/file-name";

/** What a note's export is made of, relations as names in link order. */
export type NoteExportSource = {
  html: string;
  /** The note record's creation time, ms since the epoch. */
  createdAt: number;
  collections: string[];
  tags: string[];
  todoItems: { name: string; completed: boolean }[];
  files: string[];
};

export type NoteExport = { title: string; fileName: string; markdown: string };

/** The note as a markdown document with a YAML front matter, and the file name to save it under. */
export function noteToMarkdown(source: NoteExportSource): NoteExport {
  const body = htmlToMd(source.html);
  const title = titleForMd(body);
  const front: Record<string, unknown> = { title, created_at: isoTime(source.createdAt) };
  const lists: [string, string[]][] = [
    ["collections", source.collections],
    ["tags", source.tags],
    ["todo_items", source.todoItems.map(({ name, completed }) => (completed ? `${name} ✓` : name))],
    ["files", source.files],
  ];
  for (const [key, values] of lists) if (values.length > 0) front[key] = values;
  // the writer quotes whatever would otherwise not read back as the same text
  const markdown = `---\n${stringify(front)}\n---\n${body}`;
  return { title, fileName: fitFileName(`${parseIdentifier(title)}.md`), markdown };
}

/** The loaded items of a list, in order. */
const loaded = <T extends { $isLoaded: boolean }>(items: Iterable<T | null | undefined>) =>
  [...items].filter((item): item is Extract<T, { $isLoaded: true }> => !!item?.$isLoaded);

/** Reads a note with its relations for export; linked records that do not load are left out. */
export async function loadNoteExport(entryId: string, loadAs?: Account): Promise<NoteExport> {
  const entry = await Entry.load(entryId, {
    ...(loadAs ? { loadAs } : {}),
    resolve: {
      text: true,
      collections: { $each: { $onError: "catch" } },
      tags: { $each: { $onError: "catch" } },
      quests: { $each: { $onError: "catch" } },
      attachments: { $each: { $onError: "catch" } },
    },
  });
  if (!entry.$isLoaded) throw new Error("This note could not be loaded");
  return noteToMarkdown({
    html: entry.text.toString(),
    createdAt: entry.$jazz.createdAt,
    collections: loaded(entry.collections).map((c) => readNamed(c).name),
    tags: loaded(entry.tags).map((t) => readNamed(t).name),
    todoItems: loaded(entry.quests).map((q) => readQuest(q)),
    files: loaded(entry.attachments).map((a) => readAttachment(a).fileName),
  });
}
