import { ChatMessageToolUIPart, readText } from "@quendelworth/jazz-schema";
import { useCoState } from "jazz-tools/react";
import * as tools from "@quendelworth/shared-model";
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
  [tools.aiToolSearchSpec.key, RenderSearchTool],
  [tools.aiToolFactCheckSpec.key, RenderFactCheckTool],
  [tools.aiToolFetchSimilarContent.key, RenderFetchSimilarWebContentTool],
  [tools.aiToolSearchNotes.key, RenderNotesSearchTool],
  [tools.aiToolReadNote.key, RenderNotesReadTool],
  [tools.aiToolCreateNote.key, RenderNotesCreateTool],
  [tools.aiToolWebSearch.key, RenderWebSearchTool],
  [tools.aiToolFetchWebContent.key, RenderFetchWebContentTool],
  [tools.aiToolMemorySearch.key, RenderMemorySearchTool],
  [tools.aiToolWorkspaceSnapshot.key, RenderWorkspaceSnapshotTool],
  [tools.aiToolWorkspaceReadBulk.key, RenderWorkspaceReadBulkTool],
  [tools.aiToolWorkspaceSearchAgent.key, RenderWorkspaceSearchAgentTool],
  [tools.aiToolWorkspaceCreateObjects.key, RenderWorkspaceCreateObjectsTool],
  [tools.aiToolWorkspaceUpdateRelations.key, RenderWorkspaceUpdateRelationsTool],
];

export const rendererFor = (typeName: string) => toolRenderers.find(([key]) => key === typeName)?.[1] ?? RenderGenericTool;

/** A tool call of a reply, drawn by the row of its tool. */
export function RenderToolPart({ toolPartId }: { toolPartId: string }) {
  const typeName = useCoState(ChatMessageToolUIPart, toolPartId, {
    select: (part) => (part.$isLoaded ? readText(part.typeName) : null),
  });
  if (typeName === null) return null;
  const Render = rendererFor(typeName);
  return <Render toolPartId={toolPartId} />;
}
