/*
 * Maps W3C key codes to X11 key codes, turns a page-shortcuts payload into chords, and gives a web
 * view an input method whose key filter lets matching presses through to the page. A payload goes
 * through key_chords_from into a PageShortcuts, and let_page_shortcuts_pass attaches a pointer to
 * that PageShortcuts to the new input method context as object data. filter_key_event reads the
 * pointer on every key event and hands anything that does not match to the parent filter. The
 * subclass type is registered once per process, from the first parent type it is given, and the
 * parent filter is saved when that class is initialised.
 */
#include "page_keys.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace desktop::detail {

namespace {

// X11 key codes are the evdev codes plus 8, under the evdev and libinput drivers and Xvfb alike.
constexpr unsigned kEvdevOffset = 8;

// Every key of the shortcut grammar, by its W3C code.
constexpr std::pair<std::string_view, unsigned> kKeys[] = {
    {"Backquote", KEY_GRAVE}, {"Backslash", KEY_BACKSLASH}, {"BracketLeft", KEY_LEFTBRACE},
    {"BracketRight", KEY_RIGHTBRACE}, {"Pause", KEY_PAUSE}, {"Comma", KEY_COMMA}, {"Equal", KEY_EQUAL},
    {"Minus", KEY_MINUS}, {"Period", KEY_DOT}, {"Quote", KEY_APOSTROPHE}, {"Semicolon", KEY_SEMICOLON},
    {"Slash", KEY_SLASH}, {"Backspace", KEY_BACKSPACE}, {"CapsLock", KEY_CAPSLOCK}, {"Enter", KEY_ENTER},
    {"Space", KEY_SPACE}, {"Tab", KEY_TAB}, {"Delete", KEY_DELETE}, {"End", KEY_END}, {"Home", KEY_HOME},
    {"Insert", KEY_INSERT}, {"PageDown", KEY_PAGEDOWN}, {"PageUp", KEY_PAGEUP}, {"PrintScreen", KEY_SYSRQ},
    {"ScrollLock", KEY_SCROLLLOCK}, {"ArrowDown", KEY_DOWN}, {"ArrowLeft", KEY_LEFT}, {"ArrowRight", KEY_RIGHT},
    {"ArrowUp", KEY_UP}, {"NumLock", KEY_NUMLOCK}, {"NumpadAdd", KEY_KPPLUS}, {"NumpadDecimal", KEY_KPDOT},
    {"NumpadDivide", KEY_KPSLASH}, {"NumpadEnter", KEY_KPENTER}, {"NumpadEqual", KEY_KPEQUAL},
    {"NumpadMultiply", KEY_KPASTERISK}, {"NumpadSubtract", KEY_KPMINUS}, {"Escape", KEY_ESC},
    {"AudioVolumeDown", KEY_VOLUMEDOWN}, {"AudioVolumeUp", KEY_VOLUMEUP}, {"AudioVolumeMute", KEY_MUTE},
    {"MediaPlay", KEY_PLAYCD}, {"MediaPause", KEY_PAUSECD}, {"MediaPlayPause", KEY_PLAYPAUSE},
    {"MediaStop", KEY_STOPCD}, {"MediaTrackNext", KEY_NEXTSONG}, {"MediaTrackPrevious", KEY_PREVIOUSSONG},
    {"Digit0", KEY_0}, {"Digit1", KEY_1}, {"Digit2", KEY_2}, {"Digit3", KEY_3}, {"Digit4", KEY_4},
    {"Digit5", KEY_5}, {"Digit6", KEY_6}, {"Digit7", KEY_7}, {"Digit8", KEY_8}, {"Digit9", KEY_9},
    {"Numpad0", KEY_KP0}, {"Numpad1", KEY_KP1}, {"Numpad2", KEY_KP2}, {"Numpad3", KEY_KP3}, {"Numpad4", KEY_KP4},
    {"Numpad5", KEY_KP5}, {"Numpad6", KEY_KP6}, {"Numpad7", KEY_KP7}, {"Numpad8", KEY_KP8}, {"Numpad9", KEY_KP9},
    {"KeyA", KEY_A}, {"KeyB", KEY_B}, {"KeyC", KEY_C}, {"KeyD", KEY_D}, {"KeyE", KEY_E}, {"KeyF", KEY_F},
    {"KeyG", KEY_G}, {"KeyH", KEY_H}, {"KeyI", KEY_I}, {"KeyJ", KEY_J}, {"KeyK", KEY_K}, {"KeyL", KEY_L},
    {"KeyM", KEY_M}, {"KeyN", KEY_N}, {"KeyO", KEY_O}, {"KeyP", KEY_P}, {"KeyQ", KEY_Q}, {"KeyR", KEY_R},
    {"KeyS", KEY_S}, {"KeyT", KEY_T}, {"KeyU", KEY_U}, {"KeyV", KEY_V}, {"KeyW", KEY_W}, {"KeyX", KEY_X},
    {"KeyY", KEY_Y}, {"KeyZ", KEY_Z}, {"F1", KEY_F1}, {"F2", KEY_F2}, {"F3", KEY_F3}, {"F4", KEY_F4},
    {"F5", KEY_F5}, {"F6", KEY_F6}, {"F7", KEY_F7}, {"F8", KEY_F8}, {"F9", KEY_F9}, {"F10", KEY_F10},
    {"F11", KEY_F11}, {"F12", KEY_F12}, {"F13", KEY_F13}, {"F14", KEY_F14}, {"F15", KEY_F15}, {"F16", KEY_F16},
    {"F17", KEY_F17}, {"F18", KEY_F18}, {"F19", KEY_F19}, {"F20", KEY_F20}, {"F21", KEY_F21}, {"F22", KEY_F22},
    {"F23", KEY_F23}, {"F24", KEY_F24},
};

// True only for a boolean true; a missing key, 1 or "true" all count as false.
bool flag(const nlohmann::json& entry, const char* name) {
  auto it = entry.find(name);
  return it != entry.end() && it->is_boolean() && it->get<bool>();
}

// ---- the input method ----

// WebKit's own input method context, subclassed at run time: its type is not public, and only the
// key filter changes.
using FilterKey = gboolean (*)(WebKitInputMethodContext*, GdkEventKey*);
// The parent class's filter, saved in class_init before the slot is overwritten; one value shared
// by every instance.
FilterKey parent_filter = nullptr;
constexpr const char* kShortcutsKey = "desktop-page-shortcuts";

// Returning FALSE tells WebKit the input method did not consume the event, so the page receives it
// as a key event.
gboolean filter_key_event(WebKitInputMethodContext* context, GdkEventKey* event) {
  const auto* shortcuts = static_cast<const PageShortcuts*>(g_object_get_data(G_OBJECT(context), kShortcutsKey));
  if (shortcuts && shortcuts->matches(event->hardware_keycode, GdkModifierType(event->state))) {
    // the page gets the key as a key; a composition under way ends without a commit
    if (event->type == GDK_KEY_PRESS) webkit_input_method_context_reset(context);
    return FALSE;
  }
  return parent_filter ? parent_filter(context, event) : FALSE;
}

// The type is cached on first success, so later calls return it whatever parent they pass. A
// parent GType that g_type_query does not recognise gives 0, and nothing is registered.
GType shortcut_context_type(GType parent) {
  static GType type = 0;
  if (type) return type;
  GTypeQuery query;
  g_type_query(parent, &query);
  if (!query.type) return 0;
  GTypeInfo info{};
  // GTypeInfo stores the sizes as guint16, so the parent's sizes are narrowed to fit.
  info.class_size = guint16(query.class_size);
  info.instance_size = guint16(query.instance_size);
  // A captureless lambda, so it converts to the plain function pointer GClassInitFunc expects.
  info.class_init = [](gpointer klass, gpointer) {
    auto* im = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
    parent_filter = im->filter_key_event;
    im->filter_key_event = filter_key_event;
  };
  type = g_type_register_static(parent, "DesktopPageShortcutsInputMethodContext", &info, GTypeFlags(0));
  return type;
}

}  // namespace

// Linear search of kKeys. Example: "KeyA" is evdev KEY_A (30), which gives 38; an unnamed code
// gives 0.
unsigned keycode_of(std::string_view code) {
  for (const auto& [name, evdev] : kKeys) {
    if (name == code) return evdev + kEvdevOffset;
  }
  return 0;
}

std::vector<KeyChord> key_chords_from(const nlohmann::json& payload) {
  std::vector<KeyChord> out;
  // A payload that is not an object, or has no "shortcuts" array, yields no chords.
  if (!payload.is_object()) return out;
  auto list = payload.find("shortcuts");
  if (list == payload.end() || !list->is_array()) return out;
  for (const auto& entry : *list) {
    // Entries without a string code are skipped; an unknown code gives keycode 0 and is dropped by
    // the test below.
    if (!entry.is_object() || !entry.contains("code") || !entry["code"].is_string()) continue;
    KeyChord chord{keycode_of(entry["code"].get<std::string>()), flag(entry, "ctrl"), flag(entry, "shift"),
                   flag(entry, "alt"), flag(entry, "meta")};
    // plain keys and Shift ones stay with the input method, which types and composes with them
    if (chord.keycode && (chord.ctrl || chord.alt || chord.meta)) out.push_back(chord);
  }
  return out;
}

// Only the modifiers a chord requires are checked, so extra held modifiers still match: Ctrl+K
// also fires on Ctrl+Shift+K. Meta accepts Meta, Super or Mod4.
bool chord_matches(const KeyChord& chord, unsigned keycode, GdkModifierType state) {
  const bool meta = state & (GDK_META_MASK | GDK_SUPER_MASK | GDK_MOD4_MASK);
  return chord.keycode == keycode && (!chord.ctrl || (state & GDK_CONTROL_MASK)) &&
         (!chord.shift || (state & GDK_SHIFT_MASK)) && (!chord.alt || (state & GDK_MOD1_MASK)) &&
         (!chord.meta || meta);
}

bool PageShortcuts::matches(unsigned keycode, GdkModifierType state) const {
  // Locked because set can run on another thread while key events arrive on the main thread.
  std::lock_guard lock(mutex_);
  return std::any_of(chords_.begin(), chords_.end(),
                     [&](const KeyChord& chord) { return chord_matches(chord, keycode, state); });
}

// The view's own context is replaced by a new instance of a runtime subclass of its type, not
// wrapped. Without a context, or when the subclass cannot be registered, the view is left
// unchanged.
void let_page_shortcuts_pass(WebKitWebView* view, const PageShortcuts& shortcuts) {
  WebKitInputMethodContext* own = webkit_web_view_get_input_method_context(view);
  if (!own) return;
  GType type = shortcut_context_type(G_OBJECT_TYPE(own));
  if (!type) return;
  auto* context = WEBKIT_INPUT_METHOD_CONTEXT(g_object_new(type, nullptr));
  // Stored as a raw, unowned pointer, so the PageShortcuts must outlive the view.
  g_object_set_data(G_OBJECT(context), kShortcutsKey, const_cast<PageShortcuts*>(&shortcuts));
  webkit_web_view_set_input_method_context(view, context);
  // The view holds its own reference to the context, so ours is dropped here.
  g_object_unref(context);
}

}  // namespace desktop::detail
