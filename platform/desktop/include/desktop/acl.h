// Command admission over the compiled-in capability list.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/result.h"

namespace desktop::acl {

// "plugin:NAME|CMD" -> {NAME, CMD}; anything else is an application command.
struct CommandKey {
  bool is_plugin = false;
  std::string plugin;   // empty for application commands
  std::string command;  // the command's own name
};
CommandKey split_command(std::string_view full_name);

// A scope: allowed and denied values (JSON), handed to the plug-in with an admitted call.
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct Call {
  std::string_view command;        // full name as sent by the page
  std::string_view window_label;
  std::string_view webview_label;
  bool local_origin = false;       // page is one of the application's own (app scheme)
  std::string_view page_url;       // for remote origin patterns
};

// What an admitted call carries to its plug-in.
struct Grant {
  std::vector<Scope> command_scopes;  // one per matching entry that names a scope number
  Scope plugin_scope;                 // the plug-in's own scope (empty when none)
};

// The grant, or the refusal ("Command X not allowed by ACL").
using Decision = Result<Grant>;

class Admission {
 public:
  virtual ~Admission() = default;
  // Application commands and the channel-fetch command are never passed here by the bridge;
  // for them this answers an empty grant as well.
  virtual Decision check(const Call& call) const = 0;
};

// The admission check built from the compiled-in capability list; compiles the glob patterns.
std::shared_ptr<const Admission> build_admission();

}  // namespace desktop::acl
