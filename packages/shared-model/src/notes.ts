import { htmlToMd, isoTime, titleForMd } from "@quendelworth/utils";
import {
  Collection,
  Entry,
  QuendelWorkspace,
  QuendelWorkspaceMember,
  Quest,
  Tag,
  readMember,
  readNamed,
  readNote,
  readQuest,
  readTexts,
} from "@quendelworth/jazz-schema";
import type { co } from "jazz-tools";
import { z } from "zod";
import { logger } from "./logging";
import type { LoadAs } from "./workspace-actions";

// ---------------------------------------------------------------------------
// The notes web host: one value for every environment, shared with the backend.
// Set QW_NOTES_HOST (Node) or VITE_QW_NOTES_HOST (web build) to change it.

export const DEFAULT_NOTES_HOST = "notes.quendelworth.com";

const configuredNotesHost = (): string | undefined => {
  const viteEnv = (import.meta as unknown as { env?: Record<string, string | undefined> }).env;
  const nodeEnv = typeof process !== "undefined" ? process.env : undefined;
  return viteEnv?.VITE_QW_NOTES_HOST || nodeEnv?.QW_NOTES_HOST || undefined;
};

export const NOTES_HOST: string = configuredNotesHost() ?? DEFAULT_NOTES_HOST;

// ---------------------------------------------------------------------------
// Canonical object URLs

export const QwObjectKinds = ["users", "notes", "todoitems", "tags", "collections"] as const;
export type QwObjectKind = (typeof QwObjectKinds)[number];

export type QwObjectIdParts = { workspaceId: string; kind: QwObjectKind; objectId: string };

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

const qwObjectIdPattern = new RegExp(
  `^https://${escapeRegExp(NOTES_HOST)}/ws/([A-Za-z0-9_]+)/(${QwObjectKinds.join("|")})/([A-Za-z0-9_]+)$`,
);

/** The parts of a canonical object URL, or null for any other text. */
export const parseQwObjectId = (text: string): QwObjectIdParts | null => {
  const match = qwObjectIdPattern.exec(text);
  if (!match) return null;
  const [, workspaceId, kind, objectId] = match;
  if (!workspaceId || !kind || !objectId) return null;
  return { workspaceId, kind: kind as QwObjectKind, objectId };
};

export const isQwObjectId = (text: string): boolean => parseQwObjectId(text) !== null;

export const toQwObjectId = ({ workspaceId, kind, objectId }: QwObjectIdParts): string =>
  `https://${NOTES_HOST}/ws/${workspaceId}/${kind}/${objectId}`;


export const QwObjectIdSchema = z
  .string()
  .refine((text) => URL.canParse(text) && isQwObjectId(text), { message: "Invalid quendel url id" });
export type QwObjectId = z.infer<typeof QwObjectIdSchema>;

/**
 * A string that the URL parser takes, kept as given, with zod 3's text "Invalid url" otherwise: the
 * URL check the contracts were written with (zod 4's `.url()` trims the text before parsing it and
 * hands back the trimmed text). JSON schema describes it as a URI, as it did `.url()`.
 */
export const urlString = (message = "Invalid url") => z.string().refine((text) => URL.canParse(text), message).meta({ format: "uri" });

export const QwObjectBaseSchema = z.object({
  id: QwObjectIdSchema,
  title: z.string(),
  meta: z.record(z.string(), z.union([z.string(), z.array(z.string())])),
});
export type QwObjectBase = z.infer<typeof QwObjectBaseSchema>;

export const QwObjectSchema = QwObjectBaseSchema.extend({
  content: z.string().optional(),
  relations: z.record(z.string(), z.array(QwObjectBaseSchema)).optional(),
});
export type QwObject = z.infer<typeof QwObjectSchema>;

// ---------------------------------------------------------------------------
// Records as QwObjects

export type QwExpand = ("content" | "relations")[];

type Created = { $jazz: { createdAt: number; id: string } };
const createdAt = (record: Created) => isoTime(record.$jazz.createdAt);

type LoadedText = { $isLoaded?: boolean; toString(): string } | null | undefined;
const textOf = (text: unknown) => {
  const value = text as LoadedText;
  return value && value.$isLoaded !== false ? value.toString() : "";
};

export const memberToQwObject = (
  { workspaceId, member, expand = [] }: { workspaceId: string; member: co.loaded<typeof QuendelWorkspaceMember>; expand?: QwExpand },
): QwObject | null => {
  const fields = readMember(member);
  if (fields.deleted) return null;
  return {
    id: toQwObjectId({ workspaceId, kind: "users", objectId: fields.clerkId }),
    title: fields.name,
    meta: { createdAt: createdAt(member) },
    ...(expand.includes("content") ? { content: textOf(member.profile) } : {}),
  };
};

type NamedRecord = Created & { content: unknown };

const namedToQwObject = (workspaceId: string, kind: QwObjectKind, record: NamedRecord, expand: QwExpand, meta = {}) =>
  readNamed(record).deleted
    ? null
    : {
        id: toQwObjectId({ workspaceId, kind, objectId: record.$jazz.id }),
        title: readNamed(record).name,
        meta: { createdAt: createdAt(record), ...meta },
        ...(expand.includes("content") ? { content: textOf(record.content) } : {}),
      };

export const tagToQwObject = ({ workspaceId, tag, expand = [] }: { workspaceId: string; tag: co.loaded<typeof Tag>; expand?: QwExpand }) =>
  namedToQwObject(workspaceId, "tags", tag, expand);

export const collectionToQwObject = ({
  workspaceId,
  collection,
  expand = [],
}: {
  workspaceId: string;
  collection: co.loaded<typeof Collection>;
  expand?: QwExpand;
}) => namedToQwObject(workspaceId, "collections", collection, expand);

export const questToQwObject = ({
  workspaceId,
  quest,
  expand = [],
}: {
  workspaceId: string;
  quest: co.loaded<typeof Quest, { participantClerkUserIds: true }>;
  expand?: QwExpand;
}) =>
  namedToQwObject(workspaceId, "todoitems", quest, expand, {
    participants: readTexts(quest.participantClerkUserIds).map((objectId) => toQwObjectId({ workspaceId, kind: "users", objectId })),
    status: readQuest(quest).completed ? "completed" : "open",
  });

const relatedResolve = { $each: { $onError: "catch" } } as const;
export const noteQwObjectResolve = {
  text: true,
  tags: relatedResolve,
  collections: relatedResolve,
  quests: relatedResolve,
} as const;

type Related = Iterable<(NamedRecord & { $isLoaded: boolean }) | null | undefined>;
const liveBases = (workspaceId: string, kind: QwObjectKind, list: Related): QwObjectBase[] =>
  [...list].flatMap((item) => {
    if (!item?.$isLoaded) return [];
    const object = namedToQwObject(workspaceId, kind, item, []);
    return object ? [object] : [];
  });

export const noteToQwObject = ({
  workspace,
  note,
  expand = [],
}: {
  workspace: co.loaded<typeof QuendelWorkspace, { members: { $each: { $onError: "catch" } } }>;
  note: co.loaded<typeof Entry, typeof noteQwObjectResolve>;
  expand?: QwExpand;
}): QwObject | null => {
  if (readNote(note).deleted) return null;
  const workspaceId = workspace.$jazz.id;
  const html = note.text.toString();
  const markdown = htmlToMd(html);
  if (markdown.trim() === "") return null;
  const creatorAccount = note.$jazz.createdBy;
  const creator = Object.entries(workspace.members).find(
    ([, member]) => member?.$isLoaded && creatorAccount !== undefined && readMember(member).jazzAccountId === creatorAccount,
  );
  return {
    id: toQwObjectId({ workspaceId, kind: "notes", objectId: note.$jazz.id }),
    title: titleForMd(markdown),
    meta: {
      createdAt: createdAt(note),
      createdBy: creator ? toQwObjectId({ workspaceId, kind: "users", objectId: creator[0] }) : "<unknown>",
    },
    ...(expand.includes("content") ? { content: html } : {}),
    ...(expand.includes("relations")
      ? {
          relations: {
            tags: liveBases(workspaceId, "tags", note.tags as unknown as Related),
            collections: liveBases(workspaceId, "collections", note.collections as unknown as Related),
            todoItems: liveBases(workspaceId, "todoitems", note.quests as unknown as Related),
          },
        }
      : {}),
  };
};

// ---------------------------------------------------------------------------
// Resolving a URL inside one workspace

export const loadQwObject =
  ({ loadAs, workspace }: { loadAs: LoadAs; workspace: co.loaded<typeof QuendelWorkspace> }) =>
  async ({ url, expand = [] }: { url: string; expand?: QwExpand }): Promise<QwObject | null> => {
    const parts = parseQwObjectId(url);
    if (!parts) {
      logger().error("Invalid qw object url", { url });
      return null;
    }
    const workspaceId = workspace.$jazz.id;
    if (parts.workspaceId !== workspaceId) {
      logger().error("QW object url workspace mismatch", { expected: workspaceId, found: parts.workspaceId });
      return null;
    }
    const { objectId } = parts;
    switch (parts.kind) {
      case "users": {
        const loaded = await workspace.$jazz.ensureLoaded({
          resolve: { members: { $each: { profile: true, $onError: "catch" } } },
        });
        const member = loaded.members[objectId];
        return member?.$isLoaded ? memberToQwObject({ workspaceId, member, expand }) : null;
      }
      case "notes": {
        const [note, withMembers] = await Promise.all([
          Entry.load(objectId, { loadAs, resolve: noteQwObjectResolve }),
          workspace.$jazz.ensureLoaded({ resolve: { members: { $each: { $onError: "catch" } } } }),
        ]);
        return note.$isLoaded ? noteToQwObject({ workspace: withMembers, note, expand }) : null;
      }
      case "todoitems": {
        const quest = await Quest.load(objectId, { loadAs, resolve: { content: true, participantClerkUserIds: true } });
        return quest.$isLoaded ? questToQwObject({ workspaceId, quest, expand }) : null;
      }
      case "tags": {
        const tag = await Tag.load(objectId, { loadAs, resolve: { content: true } });
        return tag.$isLoaded ? tagToQwObject({ workspaceId, tag, expand }) : null;
      }
      case "collections": {
        const collection = await Collection.load(objectId, { loadAs, resolve: { content: true } });
        return collection.$isLoaded ? collectionToQwObject({ workspaceId, collection, expand }) : null;
      }
    }
  };
