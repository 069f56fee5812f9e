// File-system plug-in ("fs"): the writing commands, kept inside the Downloads folder.
#pragma once

#include "desktop/plugin.h"

namespace desktop::plugins {

PluginPtr make_fs();

// The page's `fs` namespace (global script).
std::string_view fs_page_api_script();

}  // namespace desktop::plugins
