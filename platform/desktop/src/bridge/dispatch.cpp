// One command of the page: the channel fetch, the application's own commands, or admission and the
// plug-in (in place or on the pool), and its answer, exactly once.
#include <atomic>
#include <exception>
#include <utility>

#include "desktop/bridge.h"
#include "json_text.h"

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

std::string reply_script(const nlohmann::json& id, bool ok, const nlohmann::json& value) {
  return "window.__DESKTOP__&&window.__DESKTOP__.core.__resolve(" + bridge_detail::json_for_js(id) + "," +
         (ok ? "true" : "false") + "," + bridge_detail::json_for_js(value) + ")";
}

std::string reply_text(const nlohmann::json& id, bool ok, const nlohmann::json& value) {
  // Handed to the page as a string, not as script: UTF-8 as it is, invalid bytes replaced.
  return nlohmann::json::array({id, ok, value}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Bridge::Bridge(Deps deps) : deps_(std::move(deps)) {}

void invoke_plugin(Plugin& plugin, std::string_view command, const nlohmann::json& args,
                   const InvokeContext& ctx, const Reply& reply) {
  auto result = invoke_command(plugin, command, args, ctx);
  if (!result) {
    reply(false, not_found(command));
    return;
  }
  answer(*result, reply);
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
    // A large message by definition: read off the calling thread.
    auto fetch = [deps = &deps_, args = std::move(message.args), reply]() {
      try {
        answer(deps->channel_fetch ? deps->channel_fetch(args) : CommandResult{Failure{"no channel data"}}, reply);
      } catch (const std::exception& e) {
        reply(false, "Command " + std::string(kChannelFetchCommand) + " failed: " + e.what());
      }
    };
    if (deps_.spawn) {
      deps_.spawn(kChannelFetchCommand, std::move(fetch));
    } else {
      fetch();
    }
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
                                           : acl::Decision{Failure{"Command " + message.command + " not allowed by ACL"}};
  if (!decision.ok()) {
    reply(false, decision.error());
    return;
  }
  Plugin* plugin = deps_.find_plugin ? deps_.find_plugin(key.plugin) : nullptr;
  if (!plugin) {
    reply(false, not_found(key.command));
    return;
  }
  if (deps_.on_admitted) deps_.on_admitted(message);

  auto grant = std::make_shared<acl::Grant>(std::move(decision).value());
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
  if (deps_.spawn && !(deps_.runs_in_place && deps_.runs_in_place(*plugin, command))) {
    deps_.spawn(msg->command, std::move(job));
  } else {
    job();
  }
}

}  // namespace desktop
