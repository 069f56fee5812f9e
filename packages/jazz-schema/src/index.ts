// Typed identifiers
export {
  TagCollectionIdSchema,
  TagConceptIdSchema,
  TagIdSchema,
  TagKindMap,
  TagKindSchema,
  TagLinkIdSchema,
  TagQuestIdSchema,
  TagTagIdSchema,
  tagIdToKind,
  type TagCollectionId,
  type TagConceptId,
  type TagId,
  type TagKind,
  type TagLinkId,
  type TagQuestId,
  type TagTagId,
} from "./schema";

// Notes and what they link to
export {
  Attachment,
  AttachmentList,
  Collection,
  CollectionList,
  Entry,
  EntryFeed,
  EntryList,
  Quest,
  QuestList,
  QwFile,
  QwImage,
  Tag,
  TagList,
  type QwAttachment,
} from "./schema";

// Chats
export {
  Chat,
  ChatConfig,
  ChatList,
  ChatMessage,
  ChatMessageDataPart,
  ChatMessageFilePart,
  ChatMessageList,
  ChatMessagePart,
  ChatMessagePartList,
  ChatMessageReasoningPart,
  ChatMessageSourceDocumentUiPart,
  ChatMessageSourceUrlUiPart,
  ChatMessageStepStartPart,
  ChatMessageTextPart,
  ChatMessageToolUIPart,
  ChatStateSchema,
  ToolPartStateSchema,
} from "./schema";

// Workspaces and accounts
export {
  QuendelAccount,
  QuendelAccountRoot,
  QuendelProfile,
  QuendelWorkspace,
  QuendelWorkspaceList,
  QuendelWorkspaceMember,
  newWorkspaceLists,
} from "./schema";

// Reading what peers wrote
export {
  readAttachment,
  readImageSize,
  readChoice,
  readFlag,
  readMember,
  readNamed,
  readNote,
  readQuest,
  readTag,
  readText,
  readTexts,
} from "./read";
