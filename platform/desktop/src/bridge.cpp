#include "desktop/bridge.h"

#include <atomic>
#include <exception>
#include <utility>

namespace desktop {

namespace {

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

void answer(const CommandResult& result, const Reply& reply) {
  if (const auto* failure = std::get_if<Failure>(&result)) {
    reply(false, failure->message);
  } else {
    reply(true, std::get<nlohmann::json>(result));
  }
}

}  // namespace

Bridge::Bridge(Deps deps) : deps_(std::move(deps)) {}

void invoke_plugin(Plugin& plugin, std::string_view command, const nlohmann::json& args,
                   const InvokeContext& ctx, const Reply& reply) {
  try {
    auto result = plugin.invoke(command, args, ctx);
    if (!result) {
      reply(false, not_found(command));
      return;
    }
    answer(*result, reply);
  } catch (const nlohmann::json::exception& e) {
    // A field missing or of the wrong type: "key 'value' not found", "type must be number, ...".
    std::string what = e.what();
    if (auto end = what.find("] "); what.rfind("[json.exception.", 0) == 0 && end != std::string::npos) what.erase(0, end + 2);
    reply(false, "invalid args for command " + std::string(command) + ": " + what);
  } catch (const std::exception& e) {
    reply(false, std::string(plugin.name()) + ": " + e.what());
  } catch (...) {
    reply(false, std::string(plugin.name()) + ": unexpected failure");
  }
}

// Every command, the channel fetch and the application's own included, runs behind this one catch:
// whatever throws becomes the page's error and the promise settles exactly once.
void Bridge::dispatch(PageMessage message, Reply reply) const {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Reply once = [answered, reply = std::move(reply)](bool ok, const nlohmann::json& value) {
    if (!answered->exchange(true)) reply(ok, value);
  };
  const std::string command = message.command;
  try {
    dispatch_checked(std::move(message), once);
  } catch (const std::exception& e) {
    once(false, "Command " + command + " failed: " + e.what());
  } catch (...) {
    once(false, "Command " + command + " failed unexpectedly");
  }
}

void Bridge::dispatch_checked(PageMessage message, const Reply& reply) const {
  if (message.command == kChannelFetchCommand) {
    answer(deps_.channel_fetch ? deps_.channel_fetch(message.args) : CommandResult{Failure{"no channel data"}}, reply);
    return;
  }
  const acl::CommandKey key = acl::split_command(message.command);
  if (!key.is_plugin) {
    std::optional<CommandResult> result;
    if (deps_.app_command) result = deps_.app_command(key.command, message.args);
    if (!result) {
      reply(false, not_found(key.command));
      return;
    }
    answer(*result, reply);
    return;
  }

  const acl::Call call{message.command, message.window_label, message.webview_label, message.local_origin,
                       message.page_url};
  acl::Decision decision = deps_.admission ? deps_.admission->check(call)
                                           : acl::Decision{"Command " + message.command + " not allowed by ACL"};
  if (auto* refusal = std::get_if<std::string>(&decision)) {
    reply(false, *refusal);
    return;
  }
  Plugin* plugin = deps_.find_plugin ? deps_.find_plugin(key.plugin) : nullptr;
  if (!plugin) {
    reply(false, not_found(key.command));
    return;
  }
  if (deps_.on_admitted) deps_.on_admitted(message);

  auto grant = std::make_shared<acl::Grant>(std::move(std::get<acl::Grant>(decision)));
  auto msg = std::make_shared<PageMessage>(std::move(message));
  auto command = key.command;
  auto job = [deps = &deps_, plugin, grant, msg, command, reply]() {
    try {
      InvokeContext ctx = deps->make_context(*grant, *msg);
      invoke_plugin(*plugin, command, msg->args, ctx, reply);
    } catch (const std::exception& e) {
      reply(false, "Command " + msg->command + " failed: " + e.what());
    }
  };
  if (deps_.spawn) {
    deps_.spawn(msg->command, std::move(job));
  } else {
    job();
  }
}

}  // namespace desktop
