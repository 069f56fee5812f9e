// The page <-> native protocol: the scripts that carry messages, the dispatch of one command (split,
// admission, plug-in or application command) and the answers. A message is read in message.h; the
// callback channels' messages go out through channel_outbox.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/acl.h"
#include "desktop/bridge_constants.h"
#include "desktop/plugin.h"

namespace desktop {

// The application's URL scheme and the origin of its pages.
inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";
inline constexpr std::size_t kMaxMessageBytes = std::size_t{2} << 30;
// A message up to this many bytes is read on the main thread; a longer one on the pool.
inline constexpr std::size_t kReadInPlaceBytes = 64 * 1024;
// An answer (reply_text) up to this many bytes goes back through the reply to its message; a larger
// one, and the answer to a message sent in parts, as a reply_script.
inline constexpr std::size_t kReplyTextBytes = 64 * 1024;
// A channel message larger than this is fetched by the page instead of inlined.
inline constexpr std::size_t kInlineChannelLimit = 256 * 1024;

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
    // True for a plug-in command that does no blocking work: it runs where the bridge is called
    // (the main thread), without spawn. Empty: every plug-in call is spawned.
    std::function<bool(const Plugin&, std::string_view command)> runs_in_place;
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

// True for a page of the application's origin, or of the development server's when one is given.
bool is_app_page(const char* uri, const std::optional<std::string>& dev_origin);

// The page's first script: `window.__DESKTOP_INIT__` (init, frozen) and `window.__DESKTOP_IPC__`, whose
// post() hands each message, in parts when long, as a DOM event to the bridge script, and which settles
// the page's promises with the answers the bridge script hands back; bridged: false makes post() throw
// (a window without the bridge).
std::string page_init_script(const nlohmann::json& init, bool bridged);
// The bridge script (world kBridgeWorld, top frame): takes every message event before the page does,
// posts a part of a long message to kPartsHandler and any other message to kBridgeHandler, whose
// answer (a reply_text) it hands back to the page.
std::string bridge_world_script();
// The handler's answer to the message `id`: the JSON text `[id, ok, value]`.
std::string reply_text(const nlohmann::json& id, bool ok, const nlohmann::json& value);
// The script that settles the page's promise `id`.
std::string reply_script(const nlohmann::json& id, bool ok, const nlohmann::json& value);

}  // namespace desktop
