// OS-global shortcuts on X11: passive key grabs on the root window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/plugin.h"

namespace desktop::plugins {

// Commands: register {shortcuts: [text], handler: channel}, unregister {shortcuts: [text]},
// unregister_all {}, is_registered {shortcut: text}. Each press and release is sent to the
// registration's channel as {shortcut, id, state: "Pressed" | "Released"}.
PluginPtr make_global_shortcut();

namespace global_shortcut {

enum Modifier : std::uint8_t { Shift = 1, Control = 2, Alt = 4, Super = 8 };

// A parsed accelerator such as "cmd+esc" or "CommandOrControl+Shift+I".
struct Accelerator {
  std::uint8_t modifiers = 0;  // Modifier bits
  std::uint32_t keysym = 0;    // X keysym of the key
  std::string canonical;       // modifiers and keysym, e.g. "super+0xff1b"; equal for equal accelerators
  bool operator==(const Accelerator&) const = default;
};

// The accelerator, or a failure saying what is wrong with it.
Result<Accelerator> parse_accelerator(std::string_view text);

// What setup() does: attaches the plug-in to GDK's X11 display (main thread, after GTK init).
// Returns false when the display is not X11; registrations then fail with a clear text.
bool attach(Plugin& global_shortcut_plugin);

}  // namespace global_shortcut
}  // namespace desktop::plugins
