import {
  aiToolCreateNote,
  aiToolFactCheckSpec,
  aiToolFetchSimilarContent,
  aiToolFetchWebContent,
  aiToolMemorySearch,
  aiToolReadNote,
  aiToolSearchNotes,
  aiToolSearchSpec,
  aiToolWebSearch,
  aiToolWorkspaceCreateObjects,
  aiToolWorkspaceReadBulk,
  aiToolWorkspaceSearchAgent,
  aiToolWorkspaceSnapshot,
  aiToolWorkspaceUpdateRelations,
} from "@quendelworth/shared-model";
import { Archive, FileText, Globe, type LucideIcon, NotebookPen, Scale, ScanSearch, Search, Wrench } from "lucide-react";
import type { Json } from "@quendelworth/utils";
import type { ReactNode } from "react";
import type { z } from "zod";
import { QuendelObjectLink, QuendelPrettyObjectLink, quendelMarkdownComponents } from "@/components/app-markdown";
import { Markdown } from "@/components/ui/markdown";
import { DisplaySimpleNote } from "@/components/app-ai-chat-tools/note-card";
import { firstHighlight, QuotedLine, RawToolIODisplay, SourceChips, ToolRenderContainer, ToolTitle } from "./tool-container";
import {
  checkToolInputOutput,
  createKindCountDescription,
  noteCountDescription,
  noteIdOf,
  parseToolInputOutput,
  parseToolInputOutputJson as parseRaw,
  type ToolPartView,
  useToolPart,
} from "./tool-data";

type Titles = { streaming: string; available: string; output: string; error: string };

type RowProps = {
  part: ToolPartView;
  icon: LucideIcon;
  titles: Titles;
  streaming: string;
  available: ReactNode;
  output: ReactNode;
};

/** One call's row: title and body by the call's state. */
function ToolRow({ part, icon, titles, streaming, available, output }: RowProps) {
  const [title, body] = (() => {
    switch (part.state) {
      case "input-streaming":
        return [titles.streaming, streaming];
      case "input-available":
        return [titles.available, available];
      case "output-available":
        return [titles.output, output];
      default:
        return [titles.error, `Error occurred: ${part.errorText}`];
    }
  })();
  return <ToolRenderContainer title={<ToolTitle icon={icon} text={title} />} body={body} />;
}

const same = (streaming: string, output: string, error: string): Titles => ({ streaming, available: streaming, output, error });

type ToolProps = { toolPartId: string };

const markdownProse = "prose prose-sm max-w-none dark:prose-invert";

function Label({ children }: { children: ReactNode }) {
  return <div className="font-medium">{children}</div>;
}

/** A quoted input value, or the raw input when the input did not match the tool. */
const quotedOrRaw = (value: string | undefined, text: string, rawTitle: string, rawInput: Json | null) =>
  value !== undefined ? <QuotedLine text={text} value={value} /> : <RawToolIODisplay title={rawTitle} data={rawInput} />;

/** The body of a finished call: its input line, then the output's view or the raw output. */
function Finished({ inputLine, valid, rawOutput, children }: { inputLine?: ReactNode; valid: boolean; rawOutput: Json | null; children?: ReactNode }) {
  return (
    <>
      {inputLine}
      {valid ? children : <RawToolIODisplay title="Raw results:" data={rawOutput} />}
    </>
  );
}

// ---- web tools --------------------------------------------------------------

const SEARCH_CATEGORY_LABELS: Record<string, string> = {
  company: "Company",
  "research paper": "Research papers",
  news: "News",
  pdf: "available PDF's",
  github: "GitHub",
  tweet: "Twitter",
  "personal site": "Personal sites",
  "linkedin profile": "LinkedIn profiles",
  "financial report": "Financial reports",
};

const SEARCH_KIND_LABELS: Record<string, string> = {
  web: "Web",
  answer: "Answer",
  "similar sites": "Similar sites",
  ...SEARCH_CATEGORY_LABELS,
};

export const searchCategoryLabel = (input: { category?: string } | null | undefined) =>
  (input?.category && SEARCH_CATEGORY_LABELS[input.category]) || "Web";
export const searchKindLabel = (input: { kind?: string } | null | undefined) => (input?.kind && SEARCH_KIND_LABELS[input.kind]) || "Web";

export function SearchTypeDisplay({ input }: { input: { category?: string } | null | undefined }) {
  return <>{searchCategoryLabel(input)}</>;
}

export function SearchV2TypeDisplay({ input }: { input: { kind?: string } | null | undefined }) {
  return <>{searchKindLabel(input)}</>;
}

type RankedResult = { url: string; title: string; highlights: string[] };
const rankedChips = (results: RankedResult[]) => results.map((r) => ({ url: r.url, title: r.title, description: firstHighlight(r) }));

function AnswerWithCitations({ answer, citations }: { answer: string; citations: { url: string; title: string; description: string }[] }) {
  return (
    <>
      <Label>Answer:</Label>
      <Markdown className={markdownProse} components={quendelMarkdownComponents}>
        {answer}
      </Markdown>
      <Label>Citations:</Label>
      <SourceChips sources={citations} />
    </>
  );
}

export function RenderSearchTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { input, output, rawInput, rawOutput } = checkToolInputOutput(part, aiToolSearchSpec.inputSchema, aiToolSearchSpec.outputSchema);
  const label = searchCategoryLabel(input);
  const inputLine = quotedOrRaw(input?.searchQuery, `Searched ${label} with query: `, "Used search tool with params:", rawInput);
  return (
    <ToolRow
      part={part}
      icon={Search}
      titles={{ streaming: "Searching web...", available: `Searching ${label}`, output: `${label} search complete`, error: "Failed to do web search" }}
      streaming="Searching..."
      available={inputLine}
      output={
        <Finished inputLine={inputLine} valid={!!output} rawOutput={rawOutput}>
          <Label>Looked at following sites</Label>
          <SourceChips sources={rankedChips(output ?? [])} />
        </Finished>
      }
    />
  );
}

export function RenderWebSearchTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { input, output, rawInput, rawOutput } = parseToolInputOutput(part, aiToolWebSearch.inputSchema, aiToolWebSearch.outputSchema);
  const label = searchKindLabel(input);
  const inputLine = quotedOrRaw(input?.query, `Searched ${label} with query: `, "Used search tool with params:", rawInput);
  const chips = output?.results.map((r) => ({ url: r.url, title: r.title, description: firstHighlight(r) })) ?? [];
  return (
    <ToolRow
      part={part}
      icon={Search}
      titles={{ streaming: "Searching web...", available: `Searching ${label}`, output: `${label} search complete`, error: "Failed to do web search" }}
      streaming="Searching..."
      available={inputLine}
      output={
        <Finished inputLine={inputLine} valid={!!output} rawOutput={rawOutput}>
          {output?.answer ? <AnswerWithCitations answer={output.answer} citations={chips} /> : <Label>Looked at following sites</Label>}
          {!output?.answer && <SourceChips sources={chips} />}
        </Finished>
      }
    />
  );
}

export function RenderFactCheckTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { input, output, rawInput, rawOutput } = checkToolInputOutput(part, aiToolFactCheckSpec.inputSchema, aiToolFactCheckSpec.outputSchema);
  const inputLine = quotedOrRaw(input?.question, "Fact checked from web with question: ", "Used web fact check tool with params:", rawInput);
  return (
    <ToolRow
      part={part}
      icon={Scale}
      titles={same("Fact checking...", "Fact check complete", "Failed to fact check")}
      streaming="Searching..."
      available={inputLine}
      output={
        <Finished inputLine={inputLine} valid={!!output} rawOutput={rawOutput}>
          {output && (
            <AnswerWithCitations
              answer={output.answer}
              citations={output.citations.map((c) => ({ url: c.url, title: c.title, description: (c.text ?? "").slice(0, 200) }))}
            />
          )}
        </Finished>
      }
    />
  );
}

export function RenderFetchSimilarWebContentTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { input, output, rawInput, rawOutput } = checkToolInputOutput(
    part,
    aiToolFetchSimilarContent.inputSchema,
    aiToolFetchSimilarContent.outputSchema,
  );
  const inputLine = input ? (
    <>
      <Label>Search similar sites than</Label>
      <SourceChips sources={[{ url: input.url, title: input.url, description: "" }]} />
      {input.highlightQuery ? <QuotedLine text="Used support query: " value={input.highlightQuery} /> : null}
    </>
  ) : (
    <RawToolIODisplay title="Used similar sites tool with params:" data={rawInput} />
  );
  return (
    <ToolRow
      part={part}
      icon={Globe}
      titles={same("Finding similar sites...", "Looked at similar sites", "Failed to find similar sites")}
      streaming="Browsing..."
      available={inputLine}
      output={
        <Finished inputLine={inputLine} valid={!!output} rawOutput={rawOutput}>
          <Label>Found similar sites:</Label>
          <SourceChips sources={rankedChips(output ?? [])} />
        </Finished>
      }
    />
  );
}

export function RenderFetchWebContentTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { input, output, rawInput, rawOutput } = checkToolInputOutput(part, aiToolFetchWebContent.inputSchema, aiToolFetchWebContent.outputSchema);
  return (
    <ToolRow
      part={part}
      icon={Globe}
      titles={same("Browsing...", "Browsed web", "Failed to browse web")}
      streaming="Browsing..."
      available={
        input ? (
          <>
            <Label>Looking sites:</Label>
            <SourceChips sources={input.urls.map((url) => ({ url, title: url, description: "Fetching content..." }))} />
          </>
        ) : (
          <RawToolIODisplay title="Used web content tool with params:" data={rawInput} />
        )
      }
      output={
        <Finished valid={!!output} rawOutput={rawOutput}>
          <Label>Looked sites:</Label>
          <SourceChips sources={(output ?? []).map((r) => ({ url: r.url, title: r.title, description: "" }))} />
        </Finished>
      }
    />
  );
}

// ---- notes and memory ---------------------------------------------------------

function ObjectLinks({ links }: { links: { key: string; href: string; title: string }[] }) {
  return (
    <div className="flex flex-col gap-0.5">
      {links.map((link) => (
        <QuendelObjectLink key={link.key} href={link.href}>
          {link.title}
        </QuendelObjectLink>
      ))}
    </div>
  );
}

const qwLinks = (results: { id: string; title: string }[]) => results.map((r) => ({ key: r.id, href: r.id, title: r.title }));

/** The input line of the two search tools, whose raw label differs between the two states. */
const searchInputLine = (input: { query: string } | null, rawInput: Json | null, text: string, state: "input-available" | "output-available") =>
  quotedOrRaw(input?.query, text, state === "input-available" ? "Used note search with params:" : "Used note search tool with params:", rawInput);

export function RenderNotesSearchTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { input, output, rawInput, rawOutput } = checkToolInputOutput(part, aiToolSearchNotes.inputSchema, aiToolSearchNotes.outputSchema);
  return (
    <ToolRow
      part={part}
      icon={ScanSearch}
      titles={same("Searching notes...", "Searched notes", "Failed to search notes")}
      streaming="Searching..."
      available={searchInputLine(input, rawInput, "Search notes with query: ", "input-available")}
      output={
        <Finished inputLine={searchInputLine(input, rawInput, "Search notes with query: ", "output-available")} valid={!!output} rawOutput={rawOutput}>
          <Label>Notes matching search:</Label>
          <ObjectLinks links={(output ?? []).map((n) => ({ key: n.noteId, href: n.url, title: n.title }))} />
        </Finished>
      }
    />
  );
}

export function RenderNotesReadTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { input, rawInput } = checkToolInputOutput(part, aiToolReadNote.inputSchema, aiToolReadNote.outputSchema);
  const noteId = noteIdOf(input?.idOrUrl);
  const inputLine = noteId ? <DisplaySimpleNote entryId={noteId} /> : <RawToolIODisplay title="Used note read tool params:" data={rawInput} />;
  return (
    <ToolRow
      part={part}
      icon={FileText}
      titles={same("Reading note...", "Read note", "Failed to read note")}
      streaming="Reading..."
      available={inputLine}
      output={inputLine}
    />
  );
}

export function RenderNotesCreateTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { output } = checkToolInputOutput(part, aiToolCreateNote.inputSchema, aiToolCreateNote.outputSchema);
  const noteId = noteIdOf(output?.noteUrl);
  return (
    <ToolRow
      part={part}
      icon={NotebookPen}
      titles={same("Creating note...", "Created note", "Failed to Create note")}
      streaming="Creating..."
      available="Creating..."
      output={noteId ? <DisplaySimpleNote entryId={noteId} /> : "Note created"}
    />
  );
}

export function RenderMemorySearchTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { input, output, rawInput, rawOutput } = checkToolInputOutput(part, aiToolMemorySearch.inputSchema, aiToolMemorySearch.outputSchema);
  const inputLine = quotedOrRaw(input?.query, "Memory search tool with query: ", "Used memory search tool with params:", rawInput);
  return (
    <ToolRow
      part={part}
      icon={Archive}
      titles={same("Looking for memories...", "Memory lookup done", "Failed to lookup memories")}
      streaming="Searching memories..."
      available={inputLine}
      output={
        <Finished inputLine={inputLine} valid={!!output} rawOutput={rawOutput}>
          <Label>{`Found ${output?.length ?? 0} matching memories`}</Label>
          {output?.map((m, index) => (
            <div key={index}>{m.memory}</div>
          ))}
        </Finished>
      }
    />
  );
}

// ---- workspace tools ----------------------------------------------------------

type SnapshotInclude = z.output<typeof aiToolWorkspaceSnapshot.inputSchema>["include"];

/** The sections a snapshot call asks for, in display order. */
export const snapshotSections = (include: SnapshotInclude | null | undefined): string[] => {
  if (!include) return [];
  return [
    include.tags && "Tags",
    include.collections && "Collections",
    include.users && "Users",
    include.recentNotes.limit > 0 && "Recent Notes",
    include.recentTodoItems.limit > 0 && "Recent Todos",
  ].filter((line): line is string => typeof line === "string");
};

export function RenderWorkspaceSnapshotTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { input } = checkToolInputOutput(part, aiToolWorkspaceSnapshot.inputSchema, aiToolWorkspaceSnapshot.outputSchema);
  const sections = (heading: string) => (
    <>
      <Label>{heading}</Label>
      {snapshotSections(input?.include).map((line) => (
        <div key={line}>{line}</div>
      ))}
    </>
  );
  return (
    <ToolRow
      part={part}
      icon={FileText}
      titles={same("Reading Workspace Data...", "Read Workspace Data", "Failed to Read Workspace Data")}
      streaming="Reading..."
      available={sections("Reading:")}
      output={sections("Read:")}
    />
  );
}

export function RenderWorkspaceReadBulkTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { output } = checkToolInputOutput(part, aiToolWorkspaceReadBulk.inputSchema, aiToolWorkspaceReadBulk.outputSchema);
  return (
    <ToolRow
      part={part}
      icon={FileText}
      titles={same("Reading Workspace Files...", "Read Workspace Files", "Failed to Read Workspace Files")}
      streaming="Reading..."
      available="Reading..."
      output={
        <>
          <Label>Read:</Label>
          {output ? <ObjectLinks links={qwLinks(output.results)} /> : <div>{"<invalid data>"}</div>}
        </>
      }
    />
  );
}

export function RenderWorkspaceSearchAgentTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { input, output, rawInput, rawOutput } = checkToolInputOutput(
    part,
    aiToolWorkspaceSearchAgent.inputSchema,
    aiToolWorkspaceSearchAgent.outputSchema,
  );
  return (
    <ToolRow
      part={part}
      icon={ScanSearch}
      titles={same("Searching workspace...", "Searched workspace", "Failed to search workspace")}
      streaming="Searching..."
      available={searchInputLine(input, rawInput, "Search with query: ", "input-available")}
      output={
        <Finished inputLine={searchInputLine(input, rawInput, "Search with query: ", "output-available")} valid={!!output} rawOutput={rawOutput}>
          <Label>Summary</Label>
          <div>{output?.summary}</div>
          <Label>Matches:</Label>
          <ObjectLinks links={qwLinks(output?.results ?? [])} />
        </Finished>
      }
    />
  );
}

export function RenderWorkspaceCreateObjectsTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { input, output } = checkToolInputOutput(part, aiToolWorkspaceCreateObjects.inputSchema, aiToolWorkspaceCreateObjects.outputSchema);
  const count = createKindCountDescription(input?.objects);
  return (
    <ToolRow
      part={part}
      icon={NotebookPen}
      titles={{ streaming: "Creating...", available: `Creating ${count}`, output: `Created ${count}`, error: "Failed create." }}
      streaming="Creating..."
      available={<div>{`Creating ${count}`}</div>}
      output={
        <>
          <div>{`Created ${count}`}</div>
          {output && <ObjectLinks links={qwLinks(output.results)} />}
        </>
      }
    />
  );
}

type RelationOp = { action: "link" | "unlink"; relation: "note_to_tag" | "note_to_collection" | "note_to_todoitem"; fromId: string; toId: string };

/** One relation change as a sentence with the note and the other object as live links. */
export function RelationEditDisplay({ op }: { op: RelationOp }) {
  const note = <QuendelPrettyObjectLink href={op.fromId} className="inline-flex" />;
  const other = <QuendelPrettyObjectLink href={op.toId} className="inline-flex" />;
  const link = op.action === "link";
  const words = (() => {
    switch (op.relation) {
      case "note_to_tag":
        return link ? ["Added Tag ", other, " to Note ", note] : ["Removed Tag ", other, " from Note ", note];
      case "note_to_collection":
        return link ? ["Added Note ", note, " to Collection ", other] : ["Removed Note ", note, " from Collection ", other];
      case "note_to_todoitem":
        return link ? ["Added Note ", note, " to Todo item ", other] : ["Removed Note ", note, " from Todo item ", other];
    }
  })();
  return (
    <div className="flex flex-wrap items-center whitespace-pre">
      {words.map((word, index) => (
        <span key={index}>{word}</span>
      ))}
    </div>
  );
}

function RelationLines({ ops }: { ops: RelationOp[] | null | undefined }) {
  return (
    <>
      <Label>Edits</Label>
      {ops?.map((op) => (
        <RelationEditDisplay key={`${op.action}-${op.fromId}-${op.toId}`} op={op} />
      ))}
    </>
  );
}

export function RenderWorkspaceUpdateRelationsTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { input, output } = checkToolInputOutput(
    part,
    aiToolWorkspaceUpdateRelations.inputSchema,
    aiToolWorkspaceUpdateRelations.outputSchema,
  );
  const count = noteCountDescription(input?.operations);
  return (
    <ToolRow
      part={part}
      icon={NotebookPen}
      titles={{ streaming: "Editing...", available: `Editing ${count}`, output: `Edited ${count}`, error: "Failed edit" }}
      streaming="Editing..."
      available={<RelationLines ops={input?.operations} />}
      output={<RelationLines ops={output?.results} />}
    />
  );
}

// ---- any other tool ---------------------------------------------------------

export function RenderGenericTool({ toolPartId }: ToolProps) {
  const part = useToolPart(toolPartId);
  if (!part) return null;
  const { input, output } = parseRaw(part);
  const name = part.typeName;
  return (
    <ToolRow
      part={part}
      icon={Wrench}
      titles={{ streaming: `Using tool: ${name}`, available: `Using tool: ${name}`, output: `Used tool: ${name}`, error: `Failed to use tool: ${name}` }}
      streaming="Using tool"
      available={<RawToolIODisplay title="Called tool with" data={input} />}
      output={
        <>
          <RawToolIODisplay title="Called tool with" data={input} />
          <RawToolIODisplay title="Got:" data={output} />
        </>
      }
    />
  );
}


