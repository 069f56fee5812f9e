import { ChatMessageToolUIPart } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import type { ComponentType } from "react";
import {
  RenderFactCheckTool,
  RenderFetchSimilarWebContentTool,
  RenderFetchWebContentTool,
  RenderGenericTool,
  RenderMemorySearchTool,
  RenderNotesCreateTool,
  RenderNotesReadTool,
  RenderNotesSearchTool,
  RenderSearchTool,
  RenderWebSearchTool,
  RenderWorkspaceCreateObjectsTool,
  RenderWorkspaceReadBulkTool,
  RenderWorkspaceSearchAgentTool,
  RenderWorkspaceSnapshotTool,
  RenderWorkspaceUpdateRelationsTool,
} from "./renderers";

/** Each tool key and its row, in the order they are matched; earlier tools first. */
export const toolRenderers: [key: string, Render: ComponentType<{ toolPartId: string }>][] = [
  ["search", RenderSearchTool],
  ["webanswer", RenderFactCheckTool],
  ["fetch_web_similar_pages", RenderFetchSimilarWebContentTool],
  ["search_notes", RenderNotesSearchTool],
  ["read_note", RenderNotesReadTool],
  ["create_note", RenderNotesCreateTool],
  ["web_search", RenderWebSearchTool],
  ["fetch_web_content", RenderFetchWebContentTool],
  ["cross_chat_memory_search", RenderMemorySearchTool],
  ["workspace_snapshot", RenderWorkspaceSnapshotTool],
  ["workspace_read_bulk", RenderWorkspaceReadBulkTool],
  ["workspace_search_agent", RenderWorkspaceSearchAgentTool],
  ["workspace_create_objects", RenderWorkspaceCreateObjectsTool],
  ["workspace_update_relations", RenderWorkspaceUpdateRelationsTool],
];

export const rendererFor = (typeName: string) => toolRenderers.find(([key]) => key === typeName)?.[1] ?? RenderGenericTool;

/** A tool call of a reply, drawn by the row of its tool. */
export function RenderToolPart({ toolPartId }: { toolPartId: string }) {
  const typeName = useCoState(ChatMessageToolUIPart, toolPartId, {
    select: (part) => (part.$isLoaded ? part.typeName : null),
  });
  if (typeName === null) return null;
  const Render = rendererFor(typeName);
  return <Render toolPartId={toolPartId} />;
}
