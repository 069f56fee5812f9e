export { actionsWorkspaceResolve, DEFAULT_COLORS, workspaceActions, type ActionsWorkspace, type WorkspaceActions } from "./workspace-actions";
export { placeTag, sameTagName, tagKeysFor } from "./tag-keys";
export {
  chatMessageUIResolve,
  jazzChatMessageToAISDKUIMessage,
  workspaceChatActions,
  type UIMessageLike,
  type WorkspaceChatActions,
} from "./ai-chat";
export {
  aiToolCreateNote,
  aiToolFactCheckSpec,
  aiToolFetchSimilarContent,
  aiToolFetchWebContent,
  aiToolMemorySearch,
  aiToolReadNote,
  aiToolSearchNotes,
  aiToolSearchSpec,
  aiToolSpecByKey,
  aiToolWebSearch,
  aiToolWorkspaceCreateObjects,
  aiToolWorkspaceReadBulk,
  aiToolWorkspaceSearchAgent,
  aiToolWorkspaceSnapshot,
  aiToolWorkspaceUpdateRelations,
  type AiToolSpec,
} from "./ai-chat-tools";
export {
  RUN_CHAT_PATH,
  RunChatBodySchema,
  WEB_CONTENT_PATH,
  WebContentDataSchema,
  WebContentQuerySchema,
  webContentResponseSchema,
  webContentUrl,
  type RunChatBody,
  type RunChatData,
  type WebContentData,
  type WebContentQuery,
  type WebContentResponse,
} from "./backend-contract";
export { inputObject, lengthText, requiredText, typeTexts } from "./input-texts";
export { clerkIdType, displayNameForUser, fullDisplayNameForUser, type ClerkIdType } from "./clerk-utils";
export { parseOrgPublicMetadata, parseUserPublicMetadata, type JazzWorkspaceInvitation } from "./jazz";
export {
  NOTES_HOST,
  collectionToQwObject,
  isQwObjectId,
  loadQwObject,
  memberToQwObject,
  noteQwObjectResolve,
  noteToQwObject,
  parseQwObjectId,
  questToQwObject,
  tagToQwObject,
  toQwObjectId,
  type QwObject,
  type QwObjectKind,
} from "./notes";
export { idsIn, inWorkspace, NotInWorkspace, ownerGroupOf, refIn, requireInWorkspace, workspaceItems } from "./workspace-group";
