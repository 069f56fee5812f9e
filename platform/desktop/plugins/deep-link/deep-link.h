// Registers the application's URL schemes with the desktop; no opened link is acted on.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/plugin.h"

namespace desktop::plugins {

// settings: {"desktop": {"schemes": ["quendelnotes", ...]}}. Writes a desktop entry
// $XDG_DATA_HOME/applications/<first scheme>-handler.desktop that names this program as the
// handler of x-scheme-handler/<scheme> (rewritten only when it changed). Commands: get_current
// answers null.
PluginPtr make_deep_link(const nlohmann::json& settings);

namespace deep_link {
// The desktop entry's Exec value for the program at `program`, with "%u" for the link.
std::string exec_line(const std::filesystem::path& program);
// Where the entry is written for these settings (empty when there is no scheme or no data folder).
std::filesystem::path entry_path(const nlohmann::json& settings);
}  // namespace deep_link

}  // namespace desktop::plugins
