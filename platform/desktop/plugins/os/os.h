// Operating-system information, handed to the page when it loads.
#pragma once

#include <string>
#include <string_view>

#include "desktop/plugin.h"

namespace desktop::plugins {

// page_init_data(): {type, family, arch, version, platform, eol, exe_extension}. No commands
// (host name and locale are not offered).
PluginPtr make_os();

namespace os {
// uname's machine name in the page's spelling ("x86_64", "aarch64", "x86", "arm", ...).
std::string arch_name(std::string_view machine);
}  // namespace os

}  // namespace desktop::plugins
