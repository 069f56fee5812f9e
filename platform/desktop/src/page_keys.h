// Key presses the page takes as its own shortcuts, and the input method that lets them through.
#pragma once

#include <gdk/gdk.h>
#include <webkit2/webkit2.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

namespace desktop::detail {

// The page names its shortcuts with this event, payload { shortcuts: [{ code, ctrl, shift, alt, meta }] }
// (`code` a W3C KeyboardEvent code); each emission replaces the ones before, and a new page has none.
inline constexpr const char* kPageShortcutsEvent = "desktop://page-shortcuts";

// One key, by position, with the modifiers that must be held; other modifiers are not looked at.
struct KeyChord {
  unsigned keycode = 0;  // X11 key code: the evdev code plus 8
  bool ctrl = false, shift = false, alt = false, meta = false;
};

// The chords of a page-shortcuts payload. Entries it cannot read (unknown codes) are left out, and so
// are chords without Control, Alt or Meta: the input method types and composes with those.
std::vector<KeyChord> key_chords_from(const nlohmann::json& payload);

// The X11 key code of a W3C KeyboardEvent code, 0 for a code the shortcut grammar does not name.
unsigned keycode_of(std::string_view code);

bool chord_matches(const KeyChord& chord, unsigned keycode, GdkModifierType state);

// The shortcuts the application's page named last; any thread.
class PageShortcuts {
 public:
  void set(std::vector<KeyChord> chords) {
    std::lock_guard lock(mutex_);
    chords_ = std::move(chords);
  }
  void clear() { set({}); }
  bool matches(unsigned keycode, GdkModifierType state) const;

 private:
  mutable std::mutex mutex_;
  std::vector<KeyChord> chords_;
};

// Gives `view` an input method that hands the key presses matching `shortcuts` to the page as they
// are, before the input method could take them (GTK's takes Ctrl+Shift+U to start Unicode entry);
// every other key goes to the input method as before. Main thread; `shortcuts` outlives the view.
void let_page_shortcuts_pass(WebKitWebView* view, const PageShortcuts& shortcuts);

}  // namespace desktop::detail
