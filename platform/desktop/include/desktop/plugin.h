// Native services (plug-ins) that the page reaches by "plugin:NAME|COMMAND".
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/acl.h"
#include "desktop/result.h"

namespace desktop {

class App;

// A command answers a JSON value or a failure text (the page's promise rejects with the text).
using CommandResult = Result<nlohmann::json>;

// Folders the plug-ins work in; resolved once by the framework from the application identifier.
struct AppPaths {
  std::filesystem::path app_data;    // $XDG_DATA_HOME/<identifier>
  std::filesystem::path app_config;  // $XDG_CONFIG_HOME/<identifier>
  std::filesystem::path app_cache;   // $XDG_CACHE_HOME/<identifier>
  std::filesystem::path downloads;   // XDG user dir DOWNLOAD
  std::filesystem::path runtime;     // $XDG_RUNTIME_DIR (or a private fallback)
};

// What one admitted call carries besides its arguments.
struct InvokeContext {
  const acl::Grant& grant;
  std::string window_label;
  const AppPaths& paths;
  // Sends a message to a callback channel the page created (id from the arguments).
  std::function<void(std::uint64_t channel_id, const nlohmann::json& message)> send_to_channel;
  // Runs fn on the main (GTK) thread and waits for it; runs it directly when already there.
  std::function<void(const std::function<void()>& fn)> run_on_main;
  // Emits an application event to the page(s): {event, payload}.
  std::function<void(std::string_view event, const nlohmann::json& payload)> emit;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  // The name in the command key, e.g. "fs" or "global-shortcut".
  virtual std::string_view name() const = 0;
  // Called once on the main thread when the application is built, before any window exists.
  virtual void setup(App& /*app*/) {}
  // Script added to every page (after the global scripts), or empty.
  virtual std::string page_script() const { return {}; }
  // Values this plug-in hands to the page when it loads (merged into the page's init data), or null.
  virtual nlohmann::json page_init_data() const { return nullptr; }
  // Runs one command off the main thread. nullopt: the plug-in does not know the command
  // (the caller answers "Command <command> not found"). The body may throw instead of answering a
  // failure: invoke_command below turns what it throws into the failure.
  virtual std::optional<CommandResult> invoke(std::string_view command, const nlohmann::json& args,
                                              const InvokeContext& ctx) = 0;
  // Sees every application event as it is emitted (by the page or native code), on the emitting
  // thread. Must not throw.
  virtual void on_event(std::string_view /*event*/, const nlohmann::json& /*payload*/) {}
};

using PluginPtr = std::unique_ptr<Plugin>;

// Runs one command of a plug-in, the one place where what it throws becomes the failure the page
// sees: a Failure as it is; a missing field or one of the wrong type (a JSON access error) as
// "invalid args for command <command>: <what is wrong>"; anything else as "<plug-in>: <what>".
inline std::optional<CommandResult> invoke_command(Plugin& plugin, std::string_view command,
                                                   const nlohmann::json& args, const InvokeContext& ctx) {
  try {
    return plugin.invoke(command, args, ctx);
  } catch (const Failure& failure) {
    return failure;
  } catch (const nlohmann::json::exception& e) {
    // "[json.exception.type_error.302] type must be number, ..." -> "type must be number, ..."
    std::string what = e.what();
    if (auto end = what.find("] "); what.rfind("[json.exception.", 0) == 0 && end != std::string::npos) what.erase(0, end + 2);
    return Failure{"invalid args for command " + std::string(command) + ": " + what};
  } catch (const std::exception& e) {
    return Failure{std::string(plugin.name()) + ": " + e.what()};
  } catch (...) {
    return Failure{std::string(plugin.name()) + ": unexpected failure"};
  }
}

}  // namespace desktop
