// Authentication bridge plug-in ("clerk"): hands the page the publishable key and the last known
// client state, and keeps the client's authorization header and state in a key-value store.
#pragma once

#include <string>

#include "desktop/plugin.h"

namespace desktop::plugins {

// The application event by which a window announces its authentication state.
inline constexpr std::string_view kClerkAuthStateEvent = "clerk://auth-state";

// Throws std::invalid_argument when store_name is not a plain file name.
PluginPtr make_clerk(std::string publishable_key, std::string store_name = "clerk-store");

}  // namespace desktop::plugins
