// The framework's own page scripts.
#pragma once

#include <string_view>

namespace desktop::scripts {

std::string_view core();        // creates window.__DESKTOP__ with the core namespaces
std::string_view dialog();      // the "dialog" namespace
std::string_view updater();     // the "updater" namespace
std::string_view link_opener(); // sends clicked links to other origins to "plugin:opener|open_url"
std::string_view drag_regions(); // a press on a marked drag region moves the window

}  // namespace desktop::scripts
