// Dispatch of one page command: split, admission, plug-in or application command.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "desktop/acl.h"
#include "desktop/plugin.h"

namespace desktop {

// Fetches a callback-channel message that was too large to deliver inline; skips admission.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel|fetch";

struct PageMessage {
  std::string command;  // full name as sent
  nlohmann::json args = nlohmann::json::object();
  std::string window_label;
  std::string webview_label;
  std::string page_url;
  bool local_origin = false;
};

using Reply = std::function<void(bool ok, const nlohmann::json& value)>;

class Bridge {
 public:
  struct Deps {
    std::shared_ptr<const acl::Admission> admission;
    std::function<Plugin*(std::string_view name)> find_plugin;
    // Application commands (answered where the bridge is called: the main thread).
    std::function<std::optional<CommandResult>(std::string_view command, const nlohmann::json& args)> app_command;
    // Channel-fetch command.
    std::function<CommandResult(const nlohmann::json& args)> channel_fetch;
    // Runs a plug-in call off the calling thread; key: the full command name.
    std::function<void(std::string_view key, std::function<void()>)> spawn;
    // Builds the invoke context of an admitted call (everything but the grant).
    std::function<InvokeContext(const acl::Grant&, const PageMessage&)> make_context;
    // Observes every admitted plug-in call (test tracing); may be empty.
    std::function<void(const PageMessage&)> on_admitted;
  };

  explicit Bridge(Deps deps);
  // Answers the message through reply exactly once, possibly from another thread.
  void dispatch(PageMessage message, Reply reply) const;

 private:
  void dispatch_checked(PageMessage message, const Reply& reply) const;
  Deps deps_;
};

// Runs one plug-in call and turns its outcome (or an exception) into a reply.
void invoke_plugin(Plugin& plugin, std::string_view command, const nlohmann::json& args,
                   const InvokeContext& ctx, const Reply& reply);

}  // namespace desktop
