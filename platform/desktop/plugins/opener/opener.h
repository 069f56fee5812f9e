// Opens URLs and folders with the desktop's default handlers.
#pragma once

#include <string>
#include <string_view>

#include "desktop/acl.h"
#include "desktop/plugin.h"

namespace desktop::plugins {

// Commands: open_url {url}, reveal_item_in_dir {path}. open_url opens only addresses that the
// plug-in scope's "url" patterns allow (and no "deny" pattern matches).
// Test builds: the opener-log hook (desktop/test_hooks.h) appends every address that would be
// opened to a file, one per line, instead of launching a handler.
PluginPtr make_opener();

namespace opener {
// Glob match: "*" any run of characters, "?" one character.
bool glob_match(std::string_view pattern, std::string_view text);
// Whether the grant's scopes let the address through: some "url" allow pattern matches and no
// deny pattern does (plug-in scope and command scopes together).
bool url_allowed(const acl::Grant& grant, std::string_view url);
}  // namespace opener

}  // namespace desktop::plugins
