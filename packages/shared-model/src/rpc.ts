import { z } from "zod";
import { NOTES_HOST, QwObjectSchema, urlString } from "./notes";

// Objects shared by the AI tools of the backend agent and the chat renderers.

export const NOTE_HTML_DESCRIPTION =
  'Allowed HTML (what the editor accepts): headings h1 to h6, p, ul, ol and li, em, strong, s, and code blocks written as <pre><code class="language-{language}">…</code></pre>.';

export const TagObjSchema = z.object({
  tagId: z.string(),
  name: z.string(),
  description: z.string(),
});

export const CollectionObjSchema = z.object({
  collectionId: z.string(),
  name: z.string(),
  description: z.string(),
});

export const NoteObjSchema = z.object({
  noteId: z.string(),
  createdAt: z.string(),
  createdBy: z.string(),
  title: z.string(),
  text: z.string(),
  tags: z.array(TagObjSchema),
  collections: z.array(CollectionObjSchema),
  url: z.string(),
});

export const CrossChatMemorySchema = z.object({ memory: z.string() });

export const WebResponseSchema = z.object({
  url: urlString().describe("URL of the search result"),
  title: z.string().describe("Title of the search result"),
  author: z.string().nullable().describe("Author of the search result"),
  publishedDate: z.string().nullable().describe("Published date of the search result"),
  text: z.string().nullable().describe("Text content of the search result"),
  highlights: z.array(z.string()).describe("Highlighted text in the search result"),
});

export const RankedWebResultSchema = z.object({
  score: z.number(),
  url: z.string(),
  title: z.string(),
  publishedDate: z.string().nullable(),
  author: z.string().nullable(),
  highlights: z.array(z.string()),
  highlightScores: z.array(z.number()),
});

// The kinds of source a web search can be narrowed to, each with its line of description.
export const WebSearchCategories = [
  "company",
  "research paper",
  "news",
  "pdf",
  "github",
  "tweet",
  "personal site",
  "linkedin profile",
  "financial report",
] as const;

export const WebSearchCategoryLines = [
  "- company: company websites and profiles",
  "- research paper: academic papers and preprints",
  "- news: news articles",
  "- pdf: PDF documents",
  "- github: GitHub repositories and code",
  "- tweet: posts on X/Twitter",
  "- personal site: personal websites and blogs",
  "- linkedin profile: LinkedIn profiles",
  "- financial report: financial reports and filings",
] as const;

export const WebSearchKinds = ["web", "answer", "similar sites", ...WebSearchCategories] as const;

export const WebSearchArgsSchema = z.object({
  query: z.string().describe("Web search query. If kind is 'similar sites' must be an valid URL"),
  kind: z.enum(WebSearchKinds).describe(
    [
      "Category of search:",
      "- web: general web search",
      "- answer: a direct answer to a specific question, with sources",
      "- similar sites: sites similar to the URL given as the query",
      ...WebSearchCategoryLines,
    ].join("\n"),
  ),
});

export const WebSearchResponseSchema = z.object({
  answer: z.string().optional().describe("Answer to the search query in case of kind was 'answer'"),
  results: z.array(WebResponseSchema).describe("Search results"),
});

export const WebFetchArgsSchema = z.object({
  urls: z.array(z.string()).min(1).max(10).describe("URLs to fetch"),
  highlightQuery: z.string().optional().describe("Optional query to extract highlights within the fetched pages."),
});

export const WebFetchResponseSchema = z.array(WebResponseSchema).describe("Fetch results");

export const WorkspaceSearchArgsSchema = z.object({
  query: z.string().describe("The search query"),
});

export const WorkspaceSearchResponseSchema = z.object({
  summary: z.string(),
  results: z.array(QwObjectSchema),
});

const ByUsersSchema = z.union([z.literal("me"), z.literal("all"), z.array(z.string())]);

export const WorkspaceSnapshotArgsSchema = z
  .object({
    include: z.object({
      users: z.boolean().default(true),
      tags: z.boolean().default(true),
      collections: z.boolean().default(true),
      recentNotes: z
        .object({ limit: z.number().min(0).default(10), by: ByUsersSchema.default("all") })
        .default({ limit: 10, by: "all" }),
      recentTodoItems: z
        .object({
          limit: z.number().min(0).default(10),
          status: z.enum(["all", "open", "completed"]).default("open"),
          by: ByUsersSchema.default("all"),
        })
        .default({ limit: 10, status: "open", by: "all" }),
    }),
  })
  .describe("Objects to include in the snapshot");

export const WorkspaceSnapshotResponseSchema = z.object({
  users: z.array(QwObjectSchema).optional(),
  tags: z.array(QwObjectSchema).optional(),
  collections: z.array(QwObjectSchema).optional(),
  recentNotes: z.array(QwObjectSchema).optional(),
  recentTodoItems: z.array(QwObjectSchema).optional(),
});

export const WorkspaceBulkReadArgsSchema = z.object({
  urlIds: z
    .array(z.string())
    .describe(`The url ids of the objects requested in format: https://${NOTES_HOST}/ws/{workspaceId}/{objectKind}/{objectId}.`),
  fields: z
    .array(z.enum(["content", "relations"]))
    .default(["content", "relations"])
    .describe("Additional fields to include in the response"),
});

export const WorkspaceBulkReadResponseSchema = z.object({
  results: z.array(QwObjectSchema),
});

export const WorkspaceCreateObjectsArgsSchema = z.object({
  objects: z.array(
    z.discriminatedUnion("kind", [
      z.object({
        kind: z.literal("note"),
        text: z.string().min(1).describe(`The note's HTML. ${NOTE_HTML_DESCRIPTION}`),
      }),
      z.object({
        kind: z.literal("todoitem"),
        text: z.string().min(1).describe(`The todo item's HTML. ${NOTE_HTML_DESCRIPTION}`),
        parentId: z.string().optional().describe("Parent todo item id (Canonical URL ID)"),
      }),
      z.object({
        kind: z.literal("tag"),
        name: z.string().min(1).describe("Tag name."),
        description: z.string().min(1).describe(`The tag's description HTML. ${NOTE_HTML_DESCRIPTION}`),
      }),
      z.object({
        kind: z.literal("collection"),
        name: z.string().min(1).describe("Collection (folder) name"),
        description: z.string().min(1).describe(`The collection's description HTML. ${NOTE_HTML_DESCRIPTION}`),
      }),
    ]),
  ),
});

export const WorkspaceCreateObjectsResponseSchema = z.object({
  results: z.array(QwObjectSchema),
});

const RelationActionSchema = z.enum(["link", "unlink"]).describe("Create or remove the relationship.");
const RelationKindSchema = z
  .enum(["note_to_todoitem", "note_to_tag", "note_to_collection"])
  .describe("Type of relationship. Direction is always from a Note to the target (todoitem/tag/collection).");
const RelationFromIdSchema = z.string().describe("Canonical QwObjectId URL of the Note.");
const RelationToIdSchema = z.string().describe("Canonical QwObjectId URL of the target (TodoItem, Tag, or Collection).");

export const WorkspaceUpdateRelationsArgsSchema = z.object({
  operations: z
    .array(
      z.object({
        action: RelationActionSchema,
        relation: RelationKindSchema,
        fromId: RelationFromIdSchema,
        toId: RelationToIdSchema,
      }),
    )
    .min(1)
    .describe("Batch of link/unlink operations to perform."),
  returnUpdated: z
    .boolean()
    .default(false)
    .describe("If true, return updated source Note objects (with refreshed relations) in 'updated'."),
});

export const WorkspaceUpdateRelationsResponseSchema = z.object({
  results: z.array(
    z.object({
      action: RelationActionSchema,
      relation: RelationKindSchema,
      fromId: RelationFromIdSchema,
      toId: RelationToIdSchema,
      status: z.enum(["linked", "unlinked", "error"]),
      message: z.string().optional(),
    }),
  ),
  updated: z.array(QwObjectSchema).optional(),
});
