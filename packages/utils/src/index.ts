export { RetryableError, logError, retryAsync, toError, toRetryableError, tryCatch, tryCatchAsync, type Result } from "./fn";
export { readLocalStorage, useLocalStorage, type SetLocalStorageValue } from "./hooks";
export {
  parseShortcut,
  shortcutKeyChord,
  shortcutMatchesKeyboardEvent,
  shortcutToSym,
  toAppOsType,
  type AppOsType,
  type Shortcut,
  type ShortcutKeyChord,
  type ShortcutKeyEvent,
} from "./keyboard-shortcuts";
export { htmlToMd, previewForMd, removeInlineStyles, titleForMd } from "./markdown";
export { newULID } from "./misc";
export { flattenDeepNesting, MAX_NESTING } from "./nesting";
export type { Json } from "./obj";
export { assert } from "./process";
export { apiResponseSchema, type ApiResponse } from "./response";
export { nameFromEmail, parseIdentifier } from "./string";
export { formatRelativeTime, isoTime, localDay, roundToHours, utcDay } from "./time";
