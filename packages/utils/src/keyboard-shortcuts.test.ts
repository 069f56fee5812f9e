import { describe, expect, it } from "vitest";
import { captureLogs, messagesOf } from "./testing/log-capture";
import {
  ACCEPTED_KEY_NAME_COUNT,
  type AppOsType,
  parseShortcut,
  SHORTCUT_KEYS,
  shortcutKeyChord,
  shortcutMatchesKeyboardEvent,
  shortcutToSym,
  type ShortcutKeyEvent,
} from "./keyboard-shortcuts";

const mod = (value: string) => ({ kind: "modifier", value });
const key = (value: string) => ({ kind: "key", value });

const logs = captureLogs();

describe("parseShortcut", () => {
  it.each([
    ["Cmd + Shift + I", [mod("cmd"), mod("shift"), key("keyi")]],
    ["COMMANDORCONTROL+SHIFT+KEYI", [mod("cmdOrCtrl"), mod("shift"), key("keyi")]],
    ["cmdorctrl+shift+i", [mod("cmdOrCtrl"), mod("shift"), key("keyi")]],
    ["option+win+control+super+alt", [mod("alt"), mod("cmd"), mod("ctrl"), mod("cmd"), mod("alt")]],
    ["cmd+shift", [mod("cmd"), mod("shift")]],
    ["shift+shift+esc", [mod("shift"), mod("shift"), key("escape")]],
    ["commandorctrl+cmdorcontrol+`", [mod("cmdOrCtrl"), mod("cmdOrCtrl"), key("backquote")]],
    ["ctrl+\\", [mod("ctrl"), key("backslash")]],
    ["alt+num7", [mod("alt"), key("numpad7")]],
    ["numsubtract", [key("numpadsubtract")]],
    ["pausebreak", [key("pause")]],
    ["ctrl+up", [mod("ctrl"), key("arrowup")]],
    ["7", [key("digit7")]],
    ["F24", [key("f24")]],
    ["-", [key("minus")]],
  ])("%j parses", (text, parts) => {
    expect(parseShortcut(text)).toEqual({ result: parts, error: null });
  });

  it.each([
    ["", "Empty shortcut key"],
    ["cmd++", "Empty shortcut key"],
    ["+a", "Empty shortcut key"],
    ["cmd+ +a", "Empty shortcut key"],
    ["a+cmd", "Multiple keys in shortcut or key in invalid position. Key must be the last one."],
    ["a+b", "Multiple keys in shortcut or key in invalid position. Key must be the last one."],
    ["cmd+plus", "Invalid key: plus"],
    ["cmd+ Hyper ", "Invalid key: hyper"],
    ["cmd+numpad", "Invalid key: numpad"],
    ["f25", "Invalid key: f25"],
  ])("%j fails with %j", (text, message) => {
    const { result, error } = parseShortcut(text);
    expect(result).toBeNull();
    expect(error?.message).toBe(message);
  });

  it("knows 117 keys by 187 names, each key matching its own W3C code", () => {
    expect(SHORTCUT_KEYS).toHaveLength(117);
    expect(new Set(SHORTCUT_KEYS).size).toBe(117);
    expect(ACCEPTED_KEY_NAME_COUNT).toBe(187);
    // every canonical name matches exactly one code, and that code is the name in its W3C case
    const codes = SHORTCUT_KEYS.map((name) => {
      const matches = shortcutMatchesKeyboardEvent("linux")(name);
      const code = W3C_CODES.find((c) => matches(event(c)));
      expect(code?.toLowerCase(), name).toBe(name);
      return code;
    });
    expect(new Set(codes).size).toBe(117);
  });
});

// W3C codes of the table's keys as a keyboard reports them.
const W3C_CODES = [
  ..."Backquote Backslash BracketLeft BracketRight Pause Comma Equal Minus Period Quote Semicolon Slash".split(" "),
  ..."Backspace CapsLock Enter Space Tab Delete End Home Insert PageDown PageUp PrintScreen ScrollLock".split(" "),
  ..."ArrowDown ArrowLeft ArrowRight ArrowUp NumLock NumpadAdd NumpadDecimal NumpadDivide NumpadEnter".split(" "),
  ..."NumpadEqual NumpadMultiply NumpadSubtract Escape AudioVolumeDown AudioVolumeUp AudioVolumeMute".split(" "),
  ..."MediaPlay MediaPause MediaPlayPause MediaStop MediaTrackNext MediaTrackPrevious".split(" "),
  ...Array.from({ length: 10 }, (_, d) => [`Digit${d}`, `Numpad${d}`]).flat(),
  ...Array.from({ length: 26 }, (_, i) => `Key${String.fromCharCode(65 + i)}`),
  ...Array.from({ length: 24 }, (_, i) => `F${i + 1}`),
];

const event = (code: string, mods: Partial<Record<"meta" | "ctrl" | "shift" | "alt", boolean>> = {}): ShortcutKeyEvent => ({
  code,
  metaKey: !!mods.meta,
  ctrlKey: !!mods.ctrl,
  shiftKey: !!mods.shift,
  altKey: !!mods.alt,
});

describe("shortcutMatchesKeyboardEvent", () => {
  const cmdN = event("KeyN", { meta: true });
  const cmdShiftN = event("KeyN", { meta: true, shift: true });
  const ctrlN = event("KeyN", { ctrl: true });
  // An AZERTY keyboard: the key labelled "," lies where a US keyboard has "m", and "n" stays put,
  // so the key reports key "," with the code "KeyM".
  const azertyComma = { ...event("KeyM", { ctrl: true }), key: "," };
  const germanZ = { ...event("KeyY", { ctrl: true }), key: "z" };

  it.each<[string, AppOsType, string, ShortcutKeyEvent, boolean]>([
    ["cmdorctrl+n", "macos", "Command-N", cmdN, true],
    ["cmdorctrl+n", "macos", "Command-Shift-N", cmdShiftN, true],
    ["cmdorctrl+n", "macos", "Control-N", ctrlN, false],
    ["cmdorctrl+n", "linux", "Control-N", ctrlN, true],
    ["cmdorctrl+n", "windows", "Control-N", ctrlN, true],
    ["cmdorctrl+n", "linux", "Super-N", cmdN, false],
    ["cmdorctrl+n", "ios", "Command-N", cmdN, false],
    ["cmdorctrl+n", "android", "Control-N", ctrlN, false],
    ["cmd+esc", "linux", "Super-Escape", event("Escape", { meta: true }), true],
    ["cmd+esc", "linux", "Control-Escape", event("Escape", { ctrl: true }), false],
    ["cmd+shift", "macos", "Command-Shift-Q", event("KeyQ", { meta: true, shift: true }), true],
    ["cmd+shift", "macos", "Command-Q", event("KeyQ", { meta: true }), false],
    ["cmdorctrl+shift+i", "linux", "Control-I", event("KeyI", { ctrl: true }), false],
    ["cmdorctrl+m", "linux", "AZERTY Control-, (on the US M position)", azertyComma, true],
    ["cmdorctrl+,", "linux", "AZERTY Control-, (on the US M position)", azertyComma, false],
    ["cmdorctrl+y", "linux", "German Control-Z (on the US Y position)", germanZ, true],
    ["cmdorctrl+z", "linux", "German Control-Z (on the US Y position)", germanZ, false],
    ["alt+num1", "windows", "Alt-Numpad1", event("Numpad1", { alt: true }), true],
    ["alt+num1", "windows", "Alt-1", event("Digit1", { alt: true }), false],
  ])("%s on %s, %s: %s", (text, os, _what, ev, expected) => {
    expect(shortcutMatchesKeyboardEvent(os)(text)(ev)).toBe(expected);
  });

  it("takes a parsed shortcut as well as its text", () => {
    const parsed = parseShortcut("ctrl+k").result!;
    expect(shortcutMatchesKeyboardEvent("linux")(parsed)(event("KeyK", { ctrl: true }))).toBe(true);
  });

  it("throws on an invalid text when the predicate is built, and logs the parse error", () => {
    expect(() => shortcutMatchesKeyboardEvent("macos")("cmd+plus")).toThrow(new Error("Invalid shortcut"));
    expect(messagesOf(logs)).toEqual(["Invalid shortcut"]);
    expect(logs[0]?.level).toBe("error");
    expect(logs[0]?.properties.error).toEqual(new Error("Invalid key: plus"));
  });
});

describe("shortcutKeyChord", () => {
  it.each<[string, AppOsType, ReturnType<ReturnType<typeof shortcutKeyChord>>]>([
    ["cmdorctrl+shift+u", "linux", { code: "KeyU", ctrl: true, shift: true, alt: false, meta: false }],
    ["cmdorctrl+shift+u", "macos", { code: "KeyU", ctrl: false, shift: true, alt: false, meta: true }],
    ["cmd+esc", "windows", { code: "Escape", ctrl: false, shift: false, alt: false, meta: true }],
    ["alt+num1", "linux", { code: "Numpad1", ctrl: false, shift: false, alt: true, meta: false }],
    ["cmd+shift", "linux", { code: null, ctrl: false, shift: true, alt: false, meta: true }],
    ["cmdorctrl+n", "ios", null],
  ])("%s on %s", (text, os, chord) => {
    expect(shortcutKeyChord(os)(text)).toEqual(chord);
  });

  // the chord is what the predicate reads: an event carrying it matches, one lacking any part of it does not
  it.each<[string, AppOsType]>([
    ["cmdorctrl+shift+i", "linux"],
    ["cmdorctrl+shift+u", "macos"],
    ["cmdorctrl+n", "windows"],
    ["ctrl+alt+f5", "linux"],
  ])("agrees with the predicate: %s on %s", (text, os) => {
    const chord = shortcutKeyChord(os)(text)!;
    const matches = shortcutMatchesKeyboardEvent(os)(text);
    const flags = { ctrl: chord.ctrl, shift: chord.shift, alt: chord.alt, meta: chord.meta };
    expect(matches(event(chord.code!, flags))).toBe(true);
    for (const flag of Object.keys(flags) as (keyof typeof flags)[]) {
      if (flags[flag]) expect(matches(event(chord.code!, { ...flags, [flag]: false }))).toBe(false);
    }
    expect(matches(event("KeyZ", flags))).toBe(false);
  });
});

describe("shortcutToSym", () => {
  it.each<[string, AppOsType, string]>([
    ["cmdorctrl+shift+i", "macos", "⌘⇧I"],
    ["cmdorctrl+shift+i", "linux", "Ctrl+Shift+I"],
    ["cmdorctrl+n", "linux", "Ctrl+N"],
    ["cmdorctrl+enter", "linux", "Ctrl+Enter"],
    ["cmd+alt+ctrl+shift+cmdorctrl", "linux", "Super+Alt+Ctrl+Shift+Ctrl"],
    ["shift+tab", "linux", "Shift+Tab"],
    ["ctrl+space", "linux", "Ctrl+Space"],
    ["alt+backspace", "linux", "Alt+Backspace"],
    ["alt+;", "linux", "Alt+;"],
    ["ctrl+digit5", "linux", "Ctrl+5"],
    ["ctrl+f5", "linux", "Ctrl+F5"],
    ["cmd+esc", "macos", "⌘Esc"],
    ["cmd+esc", "windows", "❖Esc"],
    ["cmd+esc", "linux", "Super+Esc"],
    ["cmd+alt+ctrl+shift+cmdorctrl", "windows", "❖⌥⌃⇧⌃"],
    ["cmd+alt+ctrl+shift+tab", "ios", "↹"],
    ["ctrl+shift+space", "android", "␣"],
    ["cmdorctrl+enter", "macos", "⌘⏎"],
    ["backspace", "macos", "⌫"],
    ["alt+;", "macos", "⌥;"],
    ["shift+digit5", "macos", "⇧5"],
    ["f5", "macos", "f5"],
    ["num5", "macos", "numpad5"],
    ["pagedown", "macos", "pagedown"],
    ["mediaplay", "macos", "mediaplay"],
  ])("%s on %s reads %s", (text, os, sym) => {
    expect(shortcutToSym(os)(text)).toBe(sym);
  });
});
