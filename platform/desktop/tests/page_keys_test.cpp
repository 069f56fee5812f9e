// Which key presses the page takes before the input method.
#include <gtest/gtest.h>

#include <set>

#include "page_keys.h"

namespace desktop::detail {
namespace {

// An X11 key code is the evdev code plus 8: U is 22 + 8 = 30 and N is 49 + 8 = 57.
constexpr unsigned kU = 22 + 8;  // the U key's X11 code (evdev 22)
constexpr unsigned kN = 49 + 8;

TEST(PageKeys, KeyCodesFollowThePhysicalKeys) {
  EXPECT_EQ(keycode_of("KeyU"), kU);
  EXPECT_EQ(keycode_of("KeyN"), kN);
  // Escape is evdev 1, giving 9; F24 is evdev 194, giving 202. Unknown or wrongly cased names give
  // 0.
  EXPECT_EQ(keycode_of("Escape"), 1u + 8);
  EXPECT_EQ(keycode_of("F24"), 194u + 8);
  EXPECT_EQ(keycode_of("keyu"), 0u);  // codes are case-sensitive, as the page's are
  EXPECT_EQ(keycode_of("Plus"), 0u);
}

// There are 47 named codes, 26 letters, 10 digits, 10 numpad digits and 24 function keys, 117 in
// all. Every code must be nonzero and unique.
TEST(PageKeys, EveryKeyOfTheGrammarHasACodeOfItsOwn) {
  const char* codes[] = {"Backquote", "Backslash", "BracketLeft", "BracketRight", "Pause", "Comma", "Equal", "Minus",
                         "Period", "Quote", "Semicolon", "Slash", "Backspace", "CapsLock", "Enter", "Space", "Tab",
                         "Delete", "End", "Home", "Insert", "PageDown", "PageUp", "PrintScreen", "ScrollLock",
                         "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "NumLock", "NumpadAdd", "NumpadDecimal",
                         "NumpadDivide", "NumpadEnter", "NumpadEqual", "NumpadMultiply", "NumpadSubtract", "Escape",
                         "AudioVolumeDown", "AudioVolumeUp", "AudioVolumeMute", "MediaPlay", "MediaPause",
                         "MediaPlayPause", "MediaStop", "MediaTrackNext", "MediaTrackPrevious"};
  std::set<unsigned> seen;
  auto add = [&](const std::string& code) {
    unsigned k = keycode_of(code);
    EXPECT_NE(k, 0u) << code;
    EXPECT_TRUE(seen.insert(k).second) << code << " shares its key code";
  };
  for (const char* c : codes) add(c);
  for (char c = 'A'; c <= 'Z'; ++c) add(std::string("Key") + c);
  for (int d = 0; d <= 9; ++d) add("Digit" + std::to_string(d)), add("Numpad" + std::to_string(d));
  for (int f = 1; f <= 24; ++f) add("F" + std::to_string(f));
  EXPECT_EQ(seen.size(), 117u);
}

// Only the first two entries survive. Shift-only and plain keys are dropped, as are unknown codes,
// entries without a code, bare strings and non-boolean modifiers. Modifiers left out count as
// false.
TEST(PageKeys, ChordsReadFromThePayload) {
  auto chords = key_chords_from(nlohmann::json::parse(R"({"shortcuts": [
      {"code": "KeyU", "ctrl": true, "shift": true, "alt": false, "meta": false},
      {"code": "Escape", "meta": true},
      {"code": "KeyZ", "shift": true},
      {"code": "Enter"},
      {"code": "NoSuchKey", "ctrl": true},
      {"ctrl": true},
      "KeyN",
      {"code": "KeyN", "ctrl": "yes"}]})"));
  ASSERT_EQ(chords.size(), 2u);  // plain and Shift-only keys stay with the input method
  EXPECT_EQ(chords[0].keycode, kU);
  EXPECT_TRUE(chords[0].ctrl && chords[0].shift && !chords[0].alt && !chords[0].meta);
  EXPECT_TRUE(chords[1].meta && !chords[1].ctrl);
  // Anything but an object with a "shortcuts" array yields no chords.
  for (const char* payload : {"null", "[]", R"({"shortcuts": {}})", R"({"shortcuts": "KeyU"})"}) {
    EXPECT_TRUE(key_chords_from(nlohmann::json::parse(payload)).empty()) << payload;
  }
}

// Every modifier the chord names must be held. Modifiers it does not name, such as Alt, Caps Lock
// (LOCK) and Num Lock (MOD2), are ignored. Missing Shift or a different key fails.
TEST(PageKeys, AChordMatchesItsKeyWithItsModifiersHeld) {
  const KeyChord ctrl_shift_u{kU, true, true, false, false};
  const auto C = GDK_CONTROL_MASK, S = GDK_SHIFT_MASK, A = GDK_MOD1_MASK, L = GDK_LOCK_MASK, M2 = GDK_MOD2_MASK;
  struct Case {
    const char* what;
    unsigned keycode;
    int state;
    bool matches;
  } cases[] = {
      {"Ctrl+Shift+U", kU, C | S, true},
      {"with Alt as well (modifiers not named are not looked at)", kU, C | S | A, true},
      {"with Caps Lock and Num Lock on", kU, C | S | L | M2, true},
      {"Ctrl+U", kU, C, false},
      {"Shift+U", kU, S, false},
      {"Ctrl+Shift+N", kN, C | S, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chord_matches(ctrl_shift_u, c.keycode, GdkModifierType(c.state)), c.matches) << c.what;
  }
  const KeyChord super_escape{1 + 8, false, false, false, true};
  // A meta chord matches on either the MOD4 or the SUPER mask.
  EXPECT_TRUE(chord_matches(super_escape, 1 + 8, GdkModifierType(GDK_MOD4_MASK)));
  EXPECT_TRUE(chord_matches(super_escape, 1 + 8, GdkModifierType(GDK_SUPER_MASK)));
  EXPECT_FALSE(chord_matches(super_escape, 1 + 8, GdkModifierType(0)));
}

// set() replaces the whole list rather than adding to it. After set({N}), Ctrl+Shift+U no longer
// matches, and clear() leaves nothing to match.
TEST(PageKeys, TheListIsReplacedAndCleared) {
  PageShortcuts shortcuts;
  const auto CS = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  EXPECT_FALSE(shortcuts.matches(kU, CS));
  shortcuts.set({{kU, true, true, false, false}});
  EXPECT_TRUE(shortcuts.matches(kU, CS));
  shortcuts.set({{kN, true, false, false, false}});
  EXPECT_FALSE(shortcuts.matches(kU, CS));
  EXPECT_TRUE(shortcuts.matches(kN, CS));
  shortcuts.clear();
  EXPECT_FALSE(shortcuts.matches(kN, CS));
}

}  // namespace
}  // namespace desktop::detail
