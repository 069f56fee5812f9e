import type { Result } from "./fn";
import { logger } from "./logging";

export type ShortcutModifier = "alt" | "cmd" | "ctrl" | "shift" | "cmdOrCtrl";
export type ShortcutPart = { kind: "modifier"; value: ShortcutModifier } | { kind: "key"; value: string };
/** Modifiers in the order written, then at most one key, last. */
export type Shortcut = ShortcutPart[];
export type AppOsType = "macos" | "windows" | "linux" | "ios" | "android";

const MODIFIER_WORDS: Record<string, ShortcutModifier> = {
  option: "alt",
  alt: "alt",
  command: "cmd",
  cmd: "cmd",
  super: "cmd",
  win: "cmd",
  control: "ctrl",
  ctrl: "ctrl",
  shift: "shift",
  cmdorctrl: "cmdOrCtrl",
  commandorcontrol: "cmdOrCtrl",
  cmdorcontrol: "cmdOrCtrl",
  commandorctrl: "cmdOrCtrl",
};

const range = (prefix: string, from: number, to: number) =>
  Array.from({ length: to - from + 1 }, (_, i) => `${prefix}${from + i}`);
const LETTERS = Array.from({ length: 26 }, (_, i) => String.fromCharCode(97 + i));

// Keys by their physical position: the canonical name is the event's `code` in lower case.
const PUNCTUATION: [name: string, char: string][] = [
  ["backquote", "`"],
  ["backslash", "\\"],
  ["bracketleft", "["],
  ["bracketright", "]"],
  ["comma", ","],
  ["equal", "="],
  ["minus", "-"],
  ["period", "."],
  ["quote", "'"],
  ["semicolon", ";"],
  ["slash", "/"],
];
const NUMPAD_OPS = ["add", "decimal", "divide", "enter", "equal", "multiply", "subtract"];

/** Every key in table order, by canonical name. */
export const SHORTCUT_KEYS: readonly string[] = [
  "backquote",
  "backslash",
  "bracketleft",
  "bracketright",
  "pause",
  "comma",
  ...range("digit", 0, 9),
  "equal",
  ...LETTERS.map((l) => `key${l}`),
  "minus",
  "period",
  "quote",
  "semicolon",
  "slash",
  "backspace",
  "capslock",
  "enter",
  "space",
  "tab",
  "delete",
  "end",
  "home",
  "insert",
  "pagedown",
  "pageup",
  "printscreen",
  "scrolllock",
  "arrowdown",
  "arrowleft",
  "arrowright",
  "arrowup",
  "numlock",
  ...range("numpad", 0, 9),
  ...NUMPAD_OPS.map((op) => `numpad${op}`),
  "escape",
  ...range("f", 1, 12),
  "audiovolumedown",
  "audiovolumeup",
  "audiovolumemute",
  "mediaplay",
  "mediapause",
  "mediaplaypause",
  "mediastop",
  "mediatracknext",
  "mediatrackprevious",
  ...range("f", 13, 24),
];

// The W3C `code` of each canonical name.
const CODE_WORDS = [
  "Backquote Backslash BracketLeft BracketRight Pause Comma Equal Minus Period Quote Semicolon Slash",
  "Backspace CapsLock Enter Space Tab Delete End Home Insert PageDown PageUp PrintScreen ScrollLock",
  "ArrowDown ArrowLeft ArrowRight ArrowUp NumLock NumpadAdd NumpadDecimal NumpadDivide NumpadEnter",
  "NumpadEqual NumpadMultiply NumpadSubtract Escape AudioVolumeDown AudioVolumeUp AudioVolumeMute",
  "MediaPlay MediaPause MediaPlayPause MediaStop MediaTrackNext MediaTrackPrevious",
]
  .join(" ")
  .split(" ");
const KEY_CODES = new Map<string, string>([
  ...CODE_WORDS.map((code) => [code.toLowerCase(), code] as [string, string]),
  ...range("", 0, 9).flatMap((d): [string, string][] => [
    [`digit${d}`, `Digit${d}`],
    [`numpad${d}`, `Numpad${d}`],
  ]),
  ...LETTERS.map((l): [string, string] => [`key${l}`, `Key${l.toUpperCase()}`]),
  ...range("f", 1, 24).map((f): [string, string] => [f, f.toUpperCase()]),
]);

/** Accepted key names (canonical ones and their other names) to the canonical name. */
const KEY_NAMES = new Map<string, string>([
  ...SHORTCUT_KEYS.map((k): [string, string] => [k, k]),
  ...PUNCTUATION.map(([name, char]): [string, string] => [char, name]),
  ...range("", 0, 9).flatMap((d): [string, string][] => [
    [d, `digit${d}`],
    [`num${d}`, `numpad${d}`],
  ]),
  ...LETTERS.map((l): [string, string] => [l, `key${l}`]),
  ["pausebreak", "pause"],
  ["esc", "escape"],
  ...["down", "left", "right", "up"].map((d): [string, string] => [d, `arrow${d}`]),
  ...NUMPAD_OPS.map((op): [string, string] => [`num${op}`, `numpad${op}`]),
]);

/** How many key names are accepted, canonical ones included. */
export const ACCEPTED_KEY_NAME_COUNT = KEY_NAMES.size;

export const SHORTCUT_ERRORS = {
  empty: "Empty shortcut key",
  keyPosition: "Multiple keys in shortcut or key in invalid position. Key must be the last one.",
  invalidKey: "Invalid key: ",
} as const;

export function parseShortcut(text: string): Result<Shortcut> {
  const parts: Shortcut = [];
  let keyTaken = false;
  for (const raw of text.split("+")) {
    const piece = raw.trim().toLowerCase();
    const fail = (message: string): Result<Shortcut> => ({ result: null, error: new Error(message) });
    if (piece === "") return fail(SHORTCUT_ERRORS.empty);
    if (keyTaken) return fail(SHORTCUT_ERRORS.keyPosition);
    const modifier = MODIFIER_WORDS[piece];
    if (modifier) {
      parts.push({ kind: "modifier", value: modifier });
      continue;
    }
    const key = KEY_NAMES.get(piece);
    if (!key) return fail(SHORTCUT_ERRORS.invalidKey + piece);
    parts.push({ kind: "key", value: key });
    keyTaken = true;
  }
  return { result: parts, error: null };
}

export type ShortcutKeyEvent = Pick<KeyboardEvent, "altKey" | "ctrlKey" | "shiftKey" | "metaKey" | "code">;

const toShortcut = (shortcut: Shortcut | string): Shortcut => {
  if (typeof shortcut !== "string") return shortcut;
  const { result, error } = parseShortcut(shortcut);
  if (error) {
    logger().error("Invalid shortcut", { error, shortcut });
    throw new Error("Invalid shortcut");
  }
  return result;
};

const modifierHeld = (os: AppOsType, modifier: ShortcutModifier, event: ShortcutKeyEvent): boolean => {
  switch (modifier) {
    case "alt":
      return event.altKey;
    case "ctrl":
      return event.ctrlKey;
    case "shift":
      return event.shiftKey;
    case "cmd":
      return event.metaKey;
    case "cmdOrCtrl":
      if (os === "macos") return event.metaKey;
      if (os === "windows" || os === "linux") return event.ctrlKey;
      return false;
  }
};

/**
 * A predicate over key-down events. Keys match by physical position (`code`);
 * modifiers the shortcut does not name are not looked at. A text that does not
 * parse throws here, not when the predicate runs.
 */
export const shortcutMatchesKeyboardEvent =
  (os: AppOsType) =>
  (shortcut: Shortcut | string): ((event: ShortcutKeyEvent) => boolean) => {
    const parts = toShortcut(shortcut);
    return (event) =>
      parts.every((part) =>
        part.kind === "modifier" ? modifierHeld(os, part.value, event) : event.code === KEY_CODES.get(part.value),
      );
  };

const MODIFIER_SYMBOLS: Record<"macos" | "windows", Record<ShortcutModifier, string>> = {
  macos: { cmd: "⌘", alt: "⌥", ctrl: "⌃", shift: "⇧", cmdOrCtrl: "⌘" },
  windows: { cmd: "❖", alt: "⌥", ctrl: "⌃", shift: "⇧", cmdOrCtrl: "⌃" },
};

const SPECIAL_KEY_SYMBOLS: Record<string, string> = {
  backspace: "⌫",
  enter: "⏎",
  space: "␣",
  tab: "↹",
  escape: "Esc",
};
const CHAR_OF = new Map(PUNCTUATION);

const keySymbol = (key: string): string => {
  const special = SPECIAL_KEY_SYMBOLS[key] ?? CHAR_OF.get(key);
  if (special) return special;
  if (/^digit\d$/.test(key)) return key.slice(5);
  if (/^key[a-z]$/.test(key)) return key.slice(3).toUpperCase();
  return key;
};

// Linux names its keys in words, joined with "+" (Ctrl+Shift+N), as its desktops write them.
const LINUX_MODIFIER_NAMES: Record<ShortcutModifier, string> = {
  cmd: "Super",
  alt: "Alt",
  ctrl: "Ctrl",
  shift: "Shift",
  cmdOrCtrl: "Ctrl",
};
const LINUX_KEY_NAMES: Record<string, string> = {
  backspace: "Backspace",
  enter: "Enter",
  space: "Space",
  tab: "Tab",
  escape: "Esc",
};
const linuxKeyName = (key: string): string =>
  LINUX_KEY_NAMES[key] ?? (/^f\d+$/.test(key) ? key.toUpperCase() : keySymbol(key));

/**
 * The shortcut as this system names its keys: symbols joined with nothing on macOS and Windows,
 * words joined with "+" on Linux; no modifiers on "ios" and "android".
 */
export const shortcutToSym =
  (os: AppOsType) =>
  (shortcut: Shortcut | string): string => {
    const parts = toShortcut(shortcut);
    if (os === "linux")
      return parts
        .map((part) => (part.kind === "key" ? linuxKeyName(part.value) : LINUX_MODIFIER_NAMES[part.value]))
        .join("+");
    return parts
      .map((part) => {
        if (part.kind === "key") return keySymbol(part.value);
        return os === "ios" || os === "android" ? "" : MODIFIER_SYMBOLS[os][part.value];
      })
      .join("");
  };

/** The page's operating-system type from what the shell hands it; "linux" for anything else. */
export const toAppOsType = (type: string | undefined): AppOsType =>
  type === "macos" || type === "windows" || type === "linux" || type === "ios" || type === "android" ? type : "linux";

/** A shortcut as the key (its W3C `code`, null without one) and the modifier flags an event must carry. */
export type ShortcutKeyChord = { code: string | null; ctrl: boolean; shift: boolean; alt: boolean; meta: boolean };

/**
 * The key chord a shortcut matches on `os`, as `shortcutMatchesKeyboardEvent` reads it; null where
 * nothing can match (Command-or-Control on "ios" and "android").
 */
export const shortcutKeyChord =
  (os: AppOsType) =>
  (shortcut: Shortcut | string): ShortcutKeyChord | null => {
    const chord: ShortcutKeyChord = { code: null, ctrl: false, shift: false, alt: false, meta: false };
    for (const part of toShortcut(shortcut)) {
      if (part.kind === "key") chord.code = KEY_CODES.get(part.value) ?? null;
      else if (part.value === "cmdOrCtrl") {
        if (os === "macos") chord.meta = true;
        else if (os === "windows" || os === "linux") chord.ctrl = true;
        else return null;
      } else chord[part.value === "cmd" ? "meta" : part.value] = true;
    }
    return chord;
  };
