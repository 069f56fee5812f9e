import { z } from "zod";
import { NOTES_HOST, urlString } from "./notes";
import {
  CrossChatMemorySchema,
  NOTE_HTML_DESCRIPTION,
  NoteObjSchema,
  RankedWebResultSchema,
  WebFetchArgsSchema,
  WebFetchResponseSchema,
  WebSearchArgsSchema,
  WebSearchCategories,
  WebSearchCategoryLines,
  WebSearchResponseSchema,
  WorkspaceBulkReadArgsSchema,
  WorkspaceBulkReadResponseSchema,
  WorkspaceCreateObjectsArgsSchema,
  WorkspaceCreateObjectsResponseSchema,
  WorkspaceSearchArgsSchema,
  WorkspaceSearchResponseSchema,
  WorkspaceSnapshotArgsSchema,
  WorkspaceSnapshotResponseSchema,
  WorkspaceUpdateRelationsArgsSchema,
  WorkspaceUpdateRelationsResponseSchema,
} from "./rpc";

export type AiToolSpec<I extends z.ZodTypeAny = z.ZodTypeAny, O extends z.ZodTypeAny = z.ZodTypeAny> = {
  key: string;
  description: string;
  inputSchema: I;
  outputSchema: O;
};

const spec = <I extends z.ZodTypeAny, O extends z.ZodTypeAny>(tool: AiToolSpec<I, O>) => tool;
const lines = (...text: string[]) => text.join("\n");

const objectUrlForm = `https://${NOTES_HOST}/ws/{workspaceId}/{kind}/{rawId}`;
const noteUrlForm = `https://${NOTES_HOST}/ws/{workspaceId}/notes/{noteId}`;

const urlReferenceRules = (form: string) =>
  lines(
    "**CRITICAL: URL Reference Requirements**",
    `- Every object returned carries its canonical URL in exactly this form: ${form}`,
    "- Refer to any object only by its complete URL, exactly as returned.",
    "- Never truncate, modify or reconstruct a URL.",
    "- Always write links as markdown links of the form [Title](URL).",
    "- These URLs are the only valid way to refer to objects.",
  );

export const aiToolSearchSpec = spec({
  key: "search",
  description: lines(
    "Search the web for up-to-date or external information: use it when the task needs fresh data, details that are not in the conversation, or niche sources.",
    "The optional category focuses the results:",
    ...WebSearchCategoryLines,
    "If no category is obvious, omit it (don't guess).",
    'Do not use it to verify a single concrete fact with citations; use "webanswer" for that.',
  ),
  inputSchema: z.object({
    searchQuery: z.string().describe("The search query to execute."),
    category: z.enum(WebSearchCategories).optional().describe("Optional category to narrow sources."),
  }),
  outputSchema: z.array(RankedWebResultSchema),
});

export const aiToolFactCheckSpec = spec({
  key: "webanswer",
  description: lines(
    "Answer a specific, fact-based question from up-to-date, authoritative sources.",
    "Return a concise answer (1–3 sentences) and ALWAYS include at least one citation.",
    "Use it for direct factual questions that need current, verifiable information backed by credible sources.",
    'Do not use it for broad exploration (use "search") or for questions of opinion.',
    "When sources disagree, follow the most authoritative one and keep the answer precise, with citations that reflect the conclusion.",
  ),
  inputSchema: z.object({
    question: z.string().min(1).describe("The specific, fact-based question to answer."),
  }),
  outputSchema: z.object({
    answer: z.string(),
    citations: z.array(
      z.object({
        url: z.string(),
        title: z.string(),
        publishedDate: z.string().nullable(),
        author: z.string().nullable(),
        text: z.string().optional(),
      }),
    ),
  }),
});

export const aiToolFetchSimilarContent = spec({
  key: "fetch_web_similar_pages",
  description: lines(
    "Given one fully qualified URL, return sites similar in topic, audience or purpose: use it for requests for alternatives, competitors or related resources.",
    'Do not use it to search a topic without a starting URL (use "search") or to read the given page (use "fetch_web_content").',
    "Each result has a similarity score from 0 to 1, higher meaning more similar; results are sorted by descending score.",
  ),
  inputSchema: z.object({
    url: urlString().describe("URL to find similar pages for."),
    highlightQuery: z.string().optional().describe("Optional query to extract and score highlights within the similar pages."),
  }),
  outputSchema: z.array(RankedWebResultSchema),
});

export const aiToolSearchNotes = spec({
  key: "search_notes",
  description: lines(
    "Search the user's notes in the current workspace with a natural-language query; an underlying search agent interprets it (keywords, dates, tags, entities).",
    urlReferenceRules(noteUrlForm),
    "Use it to find, recall or navigate to existing notes, and to get links to present as markdown links.",
    'Do not use it for public web information (use "search" or "webanswer") or for memory across chats (use "cross_chat_memory_search") unless the user wants notes.',
    "Return only notes that exist; never invent ids or URLs.",
  ),
  inputSchema: z.object({
    query: z.string().min(1).describe("Natural-language search query over the user's workspace notes."),
  }),
  outputSchema: z.array(z.object({ noteId: z.string(), title: z.string(), url: urlString() })),
});

export const aiToolReadNote = spec({
  key: "read_note",
  description: lines(
    "Retrieve the full content of a note by its id or URL.",
    urlReferenceRules(noteUrlForm),
    'Use it for a note that is already known (from "search_notes" results or links the user gave) when the complete note is needed: title, text, metadata, tags, collections and URL.',
    'Do not use it to find notes (use "search_notes"), for web information, for fact checking or for memory.',
    "It resolves the note and returns null when the note does not exist.",
  ),
  inputSchema: z.object({
    idOrUrl: z
      .string()
      .describe(`The note id or note URL to read: either a bare note id or a full canonical note URL (${noteUrlForm}).`),
  }),
  outputSchema: NoteObjSchema.nullable(),
});

export const aiToolCreateNote = spec({
  key: "create_note",
  description: lines(
    "Create a new note in the user's workspace from HTML.",
    urlReferenceRules(noteUrlForm),
    "Use it to save part of the conversation as a note or to write a structured note (a summary, action items, a research digest).",
    'Do not use it to search or open notes (use "search_notes" or "read_note") or for web tasks (use "search" or "webanswer").',
    "HTML requirements:",
    `- ${NOTE_HTML_DESCRIPTION}`,
    "- Clean, minimal HTML only: no scripts, no inline event handlers, no external resources.",
    "- Keep whitespace and line breaks inside pre and code.",
    "- Use semantic sections and headings; no inline styles.",
    "- The note is created with the HTML exactly as provided.",
    "On success it returns {noteUrl}; never make up a URL.",
  ),
  inputSchema: z.object({
    text: z.string().min(1).describe(`The new note's HTML. ${NOTE_HTML_DESCRIPTION}`),
  }),
  outputSchema: z.object({ noteUrl: urlString() }),
});

export const aiToolWebSearch = spec({
  key: "web_search",
  description: lines(
    "Search the web for up-to-date or external information.",
    "The kind is mandatory and focuses the results:",
    '- "answer" answers a specific question;',
    '- "similar sites" needs a valid URL as the query;',
    "- the other kinds narrow the sources to companies, research papers, news, PDFs, GitHub, tweets, personal sites, LinkedIn profiles or financial reports.",
    'When no kind is obvious, use "web".',
  ),
  inputSchema: WebSearchArgsSchema,
  outputSchema: WebSearchResponseSchema,
});

export const aiToolFetchWebContent = spec({
  key: "fetch_web_content",
  description: lines(
    "Fetch the raw textual content of one or more specific pages whose URLs the user gave or that are already known.",
    'Do not use it to find pages (use "web_search"), to summarise a topic without pages, or for content already in the conversation.',
    "The output is the cleaned visible text, with the HTML stripped and the basic structure kept, plus highlights when highlightQuery is given.",
  ),
  inputSchema: WebFetchArgsSchema,
  outputSchema: WebFetchResponseSchema,
});

export const aiToolMemorySearch = spec({
  key: "cross_chat_memory_search",
  description: lines(
    "Retrieve what the user shared in other chats, for continuity.",
    "USE THIS TOOL FREQUENTLY - whenever there might be relevant information from past conversations.",
    "Use it to recall, summarise or confirm past details, and liberally for past decisions, preferences, projects and background, and before making assumptions.",
    'Do not use it for general knowledge or web results (use "web_search"), when the answer is already in the conversation, or to invent details.',
    "It turns the request into a focused query and returns the best short snippets, preferring recent and relevant ones without near duplicates.",
  ),
  inputSchema: z.object({
    query: z.string().describe("Natural-language search query over the user's past chats."),
  }),
  outputSchema: z.array(CrossChatMemorySchema),
});

export const aiToolWorkspaceSnapshot = spec({
  key: "workspace_snapshot",
  description: lines(
    "Get a quick, structured overview of the current workspace: users, tags, collections, recent notes and recent todo items.",
    urlReferenceRules(objectUrlForm),
    "Use it for context before acting and as a light dashboard.",
    'Do not use it to search note contents (use "workspace_search_agent" with "workspace_read_bulk"), for web lookups (use "web_search") or for memory (use "cross_chat_memory_search").',
    "Recent notes and todo items come sorted by latest edit, newest first.",
    '"by": "me" means items by the current user; an array means the users given by their canonical URLs.',
    "A limit of 0 returns an empty list for that section.",
    "content may be cut short; relations group related objects by relation name.",
    "Keep limits modest and leave out sections you do not need.",
  ),
  inputSchema: WorkspaceSnapshotArgsSchema,
  outputSchema: WorkspaceSnapshotResponseSchema,
});

export const aiToolWorkspaceReadBulk = spec({
  key: "workspace_read_bulk",
  description: lines(
    "Read workspace objects by their canonical URLs and return the requested fields.",
    urlReferenceRules(objectUrlForm),
    "Input URLs must be complete canonical URLs exactly as other workspace tools returned them.",
    "Use it for objects already known from other tools.",
    'Do not use it for discovery (use "workspace_snapshot" or "workspace_search_agent"), for web lookups or for memory.',
    "Invalid or unresolvable ids are ignored. content may be cut short by server limits. relations maps a relation name to objects with id, title and meta.",
    "id, title and meta always come back. Identical ids are read once, and results keep the input order where reasonable.",
    "Results are limited to the current workspace and to what the caller may see. meta keys are object-specific (dates, authors, status).",
  ),
  inputSchema: WorkspaceBulkReadArgsSchema,
  outputSchema: WorkspaceBulkReadResponseSchema,
});

export const aiToolWorkspaceSearchAgent = spec({
  key: "workspace_search_agent",
  description: lines(
    "A semantic, agentic search over the workspace (notes, todos, tags, collections, users). It accepts any natural-language question, interprets intent and relationships, and returns a short written synthesis in summary and the most relevant objects in results.",
    urlReferenceRules(objectUrlForm),
    "Use it for complex or exploratory questions about the workspace's content.",
    'Do not use it for the web (use "web_search"), for objects already known (use "workspace_read_bulk") or for overviews (use "workspace_snapshot").',
  ),
  inputSchema: WorkspaceSearchArgsSchema,
  outputSchema: WorkspaceSearchResponseSchema,
});

export const aiToolWorkspaceCreateObjects = spec({
  key: "workspace_create_objects",
  description: lines(
    "Create notes, todo items, tags and collections in one call, also several at once.",
    "Do not use it to update, read or discover objects, or for web tasks.",
    "**CRITICAL: Canonical URL Requirements**",
    `- Every created object comes back with its canonical URL in exactly this form: ${objectUrlForm}`,
    "- Refer to created objects only by these complete URLs, exactly as returned; never truncate, modify or reconstruct them.",
    "- Always write links as markdown links of the form [Title](URL).",
    "Shapes by kind:",
    '- note: {kind: "note", text: the note\'s HTML}',
    '- todoitem: {kind: "todoitem", text: the todo item\'s HTML, parentId?: the canonical URL of a parent todo item}',
    '- tag: {kind: "tag", name, description: the description\'s HTML}',
    '- collection: {kind: "collection", name, description: the description\'s HTML}',
    `HTML: ${NOTE_HTML_DESCRIPTION}`,
    "The server may enrich or ignore unknown fields. Results come only for items actually created, each a full object with its canonical URL; partial success is allowed, and failed items are not made up.",
  ),
  inputSchema: WorkspaceCreateObjectsArgsSchema,
  outputSchema: WorkspaceCreateObjectsResponseSchema,
});

export const aiToolWorkspaceUpdateRelations = spec({
  key: "workspace_update_relations",
  description: lines(
    'Create or remove links from a note to a todo item, a tag or a collection, one or many in a batch ("tag this note as …", "file this note under …", "attach this note to that task").',
    'Do not use it to create objects (use "workspace_create_objects"), to read them (use "workspace_read_bulk") or to find the objects to link (use "workspace_search_agent" or "workspace_snapshot" first).',
    `All ids are canonical URLs of the form https://${NOTES_HOST}/ws/{workspaceId}/{users|notes|todoitems|tags|collections}/{rawId}.`,
    "fromId must be a note and toId an object of the relation's kind. Operations are idempotent.",
    'Success gives the status "linked" or "unlinked"; a failure (wrong types, no permission, not found) gives "error" with a short message.',
    "With returnUpdated the updated notes come back in updated. Never make up ids. Input order is kept where reasonable and duplicates are merged.",
    "Examples:",
    `- {"action": "link", "relation": "note_to_tag", "fromId": "https://${NOTES_HOST}/ws/{workspaceId}/notes/{noteId}", "toId": "https://${NOTES_HOST}/ws/{workspaceId}/tags/{tagId}"}`,
    `- {"action": "link", "relation": "note_to_collection", "fromId": "https://${NOTES_HOST}/ws/{workspaceId}/notes/{noteId}", "toId": "https://${NOTES_HOST}/ws/{workspaceId}/collections/{collectionId}"}`,
    `- {"action": "unlink", "relation": "note_to_todoitem", "fromId": "https://${NOTES_HOST}/ws/{workspaceId}/notes/{noteId}", "toId": "https://${NOTES_HOST}/ws/{workspaceId}/todoitems/{todoItemId}"}`,
  ),
  inputSchema: WorkspaceUpdateRelationsArgsSchema,
  outputSchema: WorkspaceUpdateRelationsResponseSchema,
});

/** Every tool contract, the earlier six first; chats holding their calls still render. */
export const aiToolSpecs = [
  aiToolSearchSpec,
  aiToolFactCheckSpec,
  aiToolFetchSimilarContent,
  aiToolSearchNotes,
  aiToolReadNote,
  aiToolCreateNote,
  aiToolWebSearch,
  aiToolFetchWebContent,
  aiToolMemorySearch,
  aiToolWorkspaceSnapshot,
  aiToolWorkspaceReadBulk,
  aiToolWorkspaceSearchAgent,
  aiToolWorkspaceCreateObjects,
  aiToolWorkspaceUpdateRelations,
] as const;

export const aiToolSpecByKey = (key: string): AiToolSpec | undefined => aiToolSpecs.find((tool) => tool.key === key);
