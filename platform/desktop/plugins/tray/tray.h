// Tray icons as StatusNotifier items on the session bus: the desktop's status area shows the
// icon, and a click on it comes back to the page as a "Click" event on the icon's channel.
#pragma once

#include "desktop/plugin.h"

namespace desktop::plugins {

// The "tray" module. Commands: new {options: {icon?, id?, tooltip?, title?, ...}, handler} ->
// [rid, id]; get_by_id {id}; remove_by_id {id}; set_icon {rid, icon}; set_tooltip; set_title;
// set_visible; set_menu, set_icon_as_template, set_show_menu_on_left_click and
// set_temp_dir_path are accepted and change nothing here.
// The session bus is reached only when the first icon is made (never at start); without one,
// "new" fails with a message saying so.
PluginPtr make_tray();

}  // namespace desktop::plugins
