/*
 * Parses shortcut text such as "CmdOrCtrl+Shift+F5" into modifier bits and an X11 keysym. Matching
 * is case-insensitive and ignores spaces around each part. The result carries a canonical string
 * with a fixed modifier order and the keysym in hex, so different spellings of the same shortcut
 * give equal strings. The word tables are built once as function-local statics and are only read
 * afterwards.
 */
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "global-shortcut.h"

namespace desktop::plugins::global_shortcut {
namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

const std::map<std::string, std::uint8_t>& modifier_words() {
  // On Linux "cmd" and its kin name the Super key; "cmd or ctrl" is Control.
  static const std::map<std::string, std::uint8_t> m = {
      {"shift", Shift},          {"ctrl", Control},          {"control", Control},
      {"alt", Alt},              {"option", Alt},            {"super", Super},
      {"cmd", Super},            {"command", Super},         {"meta", Super},
      {"win", Super},            {"cmdorctrl", Control},     {"commandorcontrol", Control},
      {"cmdorcontrol", Control}, {"commandorctrl", Control},
  };
  return m;
}

// The lambda runs once. Its literal entries are extended below with letters, digits, keypad digits
// and function keys.
const std::map<std::string, std::uint32_t>& named_keys() {
  static const std::map<std::string, std::uint32_t> m = [] {
    std::map<std::string, std::uint32_t> k = {
        {"esc", XK_Escape},
        {"escape", XK_Escape},
        {"enter", XK_Return},
        {"return", XK_Return},
        {"space", XK_space},
        {"tab", XK_Tab},
        {"backspace", XK_BackSpace},
        {"delete", XK_Delete},
        {"del", XK_Delete},
        {"insert", XK_Insert},
        {"home", XK_Home},
        {"end", XK_End},
        {"pageup", XK_Page_Up},
        {"pagedown", XK_Page_Down},
        {"up", XK_Up},
        {"down", XK_Down},
        {"left", XK_Left},
        {"right", XK_Right},
        {"arrowup", XK_Up},
        {"arrowdown", XK_Down},
        {"arrowleft", XK_Left},
        {"arrowright", XK_Right},
        {"printscreen", XK_Print},
        {"scrolllock", XK_Scroll_Lock},
        {"pause", XK_Pause},
        {"pausebreak", XK_Pause},
        {"capslock", XK_Caps_Lock},
        {"numlock", XK_Num_Lock},
        {"`", XK_grave},
        {"backquote", XK_grave},
        {"\\", XK_backslash},
        {"backslash", XK_backslash},
        {"[", XK_bracketleft},
        {"bracketleft", XK_bracketleft},
        {"]", XK_bracketright},
        {"bracketright", XK_bracketright},
        {",", XK_comma},
        {"comma", XK_comma},
        {"=", XK_equal},
        {"equal", XK_equal},
        {"-", XK_minus},
        {"minus", XK_minus},
        {".", XK_period},
        {"period", XK_period},
        {"'", XK_apostrophe},
        {"quote", XK_apostrophe},
        {";", XK_semicolon},
        {"semicolon", XK_semicolon},
        {"/", XK_slash},
        {"slash", XK_slash},
        {"plus", XK_plus},
        {"numadd", XK_KP_Add},
        {"numpadadd", XK_KP_Add},
        {"numdecimal", XK_KP_Decimal},
        {"numpaddecimal", XK_KP_Decimal},
        {"numdivide", XK_KP_Divide},
        {"numpaddivide", XK_KP_Divide},
        {"numenter", XK_KP_Enter},
        {"numpadenter", XK_KP_Enter},
        {"numequal", XK_KP_Equal},
        {"numpadequal", XK_KP_Equal},
        {"nummultiply", XK_KP_Multiply},
        {"numpadmultiply", XK_KP_Multiply},
        {"numsubtract", XK_KP_Subtract},
        {"numpadsubtract", XK_KP_Subtract},
        {"audiovolumedown", XF86XK_AudioLowerVolume},
        {"audiovolumeup", XF86XK_AudioRaiseVolume},
        {"audiovolumemute", XF86XK_AudioMute},
        {"mediaplay", XF86XK_AudioPlay},
        {"mediapause", XF86XK_AudioPause},
        {"mediaplaypause", XF86XK_AudioPlay},
        {"mediastop", XF86XK_AudioStop},
        {"mediatracknext", XF86XK_AudioNext},
        {"mediatrackprevious", XF86XK_AudioPrev},
    };
    // The X11 letter keysyms are consecutive, so 'c' maps to XK_a + 2. Because input is lowercased
    // first, "C" and "KeyC" give the lowercase keysym as well.
    for (char c = 'a'; c <= 'z'; ++c) {
      k[std::string(1, c)] = XK_a + (c - 'a');
      k[std::string("key") + c] = XK_a + (c - 'a');
    }
    // "3" and "digit3" name the top-row key, while "num3" and "numpad3" name the keypad key.
    for (int d = 0; d <= 9; ++d) {
      k[std::to_string(d)] = XK_0 + d;
      k["digit" + std::to_string(d)] = XK_0 + d;
      k["num" + std::to_string(d)] = XK_KP_0 + d;
      k["numpad" + std::to_string(d)] = XK_KP_0 + d;
    }
    // F1 to F24 are consecutive, so "f12" maps to XK_F1 + 11.
    for (int f = 1; f <= 24; ++f) k["f" + std::to_string(f)] = XK_F1 + (f - 1);
    return k;
  }();
  return m;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  auto fail = [&](const std::string& why) {
    return Failure{"Couldn't read the shortcut \"" + std::string(text) + "\": " + why};
  };
  Accelerator acc;
  bool have_key = false;
  std::string key_name;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    // When no '+' is left, plus is npos and substr takes the rest of the text. A literal "+" can't
    // be a key because it always splits: "ctrl++" gives empty parts and fails, while "ctrl+plus"
    // works.
    std::string piece = lower(trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (piece.empty()) return fail("a part between \"+\" signs is empty.");
    // Any part after the key fails, so "a+ctrl" is refused.
    if (have_key) return fail("the key must be the last part, after the modifiers.");
    if (auto m = modifier_words().find(piece); m != modifier_words().end()) {
      // A repeated modifier sets the same bit again, so "ctrl+control+a" parses like "ctrl+a".
      acc.modifiers |= m->second;
    } else if (auto k = named_keys().find(piece); k != named_keys().end()) {
      acc.keysym = k->second;
      key_name = piece;
      have_key = true;
    } else {
      return fail("\"" + piece + "\" is neither a modifier nor a key.");
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) return fail("it has no key, only modifiers.");

  // The modifier order comes from this list and not from the input, so "Shift+CmdOrCtrl+F5" and
  // "ctrl+shift+f5" both begin "ctrl+shift+" and end in the hex keysym of F5.
  for (auto [bit, word] : {std::pair{Super, "super"}, {Control, "ctrl"}, {Alt, "alt"}, {Shift, "shift"}})
    if (acc.modifiers & bit) acc.canonical += std::string(word) + "+";
  acc.canonical += "0x" + [&] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", acc.keysym);
    return std::string(buf);
  }();
  return acc;
}

}  // namespace desktop::plugins::global_shortcut
