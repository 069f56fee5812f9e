// The application's URL schemes; no opened link is acted on.
#pragma once

#include <nlohmann/json.hpp>

#include "desktop/plugin.h"

namespace desktop::plugins {

// settings: {"desktop": {"schemes": ["quendelnotes", ...]}}. The desktop learns that this program
// handles the schemes from the launcher `make install` puts in place; nothing is written into the
// desktop's folders at run time. Commands: get_current answers null.
PluginPtr make_deep_link(const nlohmann::json& settings);

}  // namespace desktop::plugins
