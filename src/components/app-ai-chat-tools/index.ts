export { RenderToolPart, rendererFor, toolRenderers } from "./render-tool-part";
export * from "./renderers";
export { RawToolIODisplay, ToolRenderContainer } from "./tool-container";
export {
  createKindCountDescription,
  noteIdOrUrlToNoteId,
  parseToolInputOutput,
  parseToolInputOutputJson,
} from "./tool-data";
