// The framework's modules that live in plug-in folders of their own: "path", "image" and "tray".
// They are linked into the framework, which serves them beside its own modules.
#pragma once

#include "desktop/plugin.h"

namespace desktop::plugins {

// Commands: basename {path, ext?}, dirname {path}, extname {path}, is_absolute {path},
// join {paths}, normalize {path}, resolve {paths}, resolve_directory {directory, path?}.
PluginPtr make_path();

// Images in the framework's resource registry. Commands: new {rgba, width, height},
// from_bytes {bytes}, from_path {path} answer a resource id; rgba {rid} answers the pixels (an
// array of numbers), size {rid} answers {width, height}.
PluginPtr make_image();

// The "tray" module. Commands: new {options: {icon?, id?, tooltip?, title?, ...}, handler} ->
// [rid, id]; get_by_id {id}; remove_by_id {id}; set_icon {rid, icon}; set_tooltip; set_title;
// set_visible; set_menu, set_icon_as_template, set_show_menu_on_left_click and
// set_temp_dir_path are accepted and change nothing here.
// The session bus is reached only when the first icon is made (never at start); without one,
// "new" fails with a message saying so.
PluginPtr make_tray();

}  // namespace desktop::plugins
