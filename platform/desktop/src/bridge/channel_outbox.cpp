// Callback-channel messages to the page: inline, or kept here until the page fetches them.
#include "desktop/channel_outbox.h"

#include "desktop/bridge.h"
#include "desktop/message.h"
#include "json_text.h"

namespace desktop {

// A payload longer than kInlineChannelLimit is kept under the next key from next_, and the page
// receives only {"__fetch": key}, which it then fetches.
std::string ChannelOutbox::script(std::uint64_t channel, const nlohmann::json& message) {
  std::string payload = bridge_detail::json_for_js(message);
  if (payload.size() > kInlineChannelLimit) {
    std::lock_guard lock(mutex_);
    std::uint64_t key = next_++;
    kept_[key] = std::move(payload);
    payload = bridge_detail::json_for_js({{"__fetch", key}});
  }
  return "window.__DESKTOP__&&window.__DESKTOP__.core.__channel(" + std::to_string(channel) + "," + payload + ")";
}

// A key answers once: its text is moved out and erased under the lock, then parsed outside it, so
// a second fetch of that key fails.
CommandResult ChannelOutbox::fetch(const nlohmann::json& args) {
  const auto key = channel_fetch_key(args);
  if (!key.ok()) return key.failure();
  std::string text;
  {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(key.value());
    if (it == kept_.end()) return Failure{"no channel data under this key"};
    text = std::move(it->second);
    kept_.erase(it);
  }
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return Failure{"the channel data under this key could not be read"};
  return value;
}

}  // namespace desktop
