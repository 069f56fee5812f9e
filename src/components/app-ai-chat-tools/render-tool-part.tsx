import { ChatMessageToolUIPart } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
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
  [aiToolSearchSpec.key, RenderSearchTool],
  [aiToolFactCheckSpec.key, RenderFactCheckTool],
  [aiToolFetchSimilarContent.key, RenderFetchSimilarWebContentTool],
  [aiToolSearchNotes.key, RenderNotesSearchTool],
  [aiToolReadNote.key, RenderNotesReadTool],
  [aiToolCreateNote.key, RenderNotesCreateTool],
  [aiToolWebSearch.key, RenderWebSearchTool],
  [aiToolFetchWebContent.key, RenderFetchWebContentTool],
  [aiToolMemorySearch.key, RenderMemorySearchTool],
  [aiToolWorkspaceSnapshot.key, RenderWorkspaceSnapshotTool],
  [aiToolWorkspaceReadBulk.key, RenderWorkspaceReadBulkTool],
  [aiToolWorkspaceSearchAgent.key, RenderWorkspaceSearchAgentTool],
  [aiToolWorkspaceCreateObjects.key, RenderWorkspaceCreateObjectsTool],
  [aiToolWorkspaceUpdateRelations.key, RenderWorkspaceUpdateRelationsTool],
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
