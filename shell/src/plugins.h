#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/plugin.h"

namespace quendelworth_notes_lib {

// Plug-ins 1 to 11 in registration order: single-instance, fs, updater, global-shortcut, opener,
// process, deep-link, store, http, os, clerk.
std::vector<desktop::PluginPtr> make_plugins(const nlohmann::json& deep_link_settings,
                                             const nlohmann::json& updater_settings,
                                             std::function<void(std::vector<std::string>, std::string)> on_second);

}  // namespace quendelworth_notes_lib
