// The window's end of the bridge: the two script message handlers of the bridge script's world, the
// check that a message comes from the application's page, the reading of its text (off the main
// thread when long), its dispatch, and the answer through the message's reply or as a script.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/bridge.h"
#include "desktop/message.h"

namespace desktop::detail {

// The reply to one message of the page, released on the main thread.
using PendingReply = std::shared_ptr<WebKitScriptMessageReply>;

class PageChannel : public std::enable_shared_from_this<PageChannel> {
 public:
  // What the channel needs of its window and application (main thread unless said otherwise).
  struct Host {
    std::string window_label;
    // The address of the page the window shows when it is one of the application's own in the top
    // frame of the window "main"; nothing otherwise.
    std::function<std::optional<std::string>()> app_page;
    std::function<void(const std::string& script)> eval;
    const Bridge* bridge = nullptr;
    // Runs a job off the main thread (the reading of a long message).
    std::function<void(std::function<void()>)> off_main;
  };

  explicit PageChannel(Host host) : host_(std::move(host)) {}

  // Registers the handlers `kBridgeHandler` and `kPartsHandler` in the bridge script's world.
  void listen(WebKitUserContentManager* ucm);
  // A new page: the parts of its predecessor's long messages and the answers still due to it go.
  void page_replaced();

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static void on_part(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  // The text of a message from the application's page, or nothing.
  std::optional<std::string> message_text(JSCValue* value) const;
  // A whole message; pending is its reply, null for a message that came in parts.
  void take(std::string text, PendingReply pending);

  Host host_;
  // Counts the pages the window has shown; an answer for an earlier page is dropped.
  std::uint64_t generation_ = 0;
  // Large messages come in parts, so no single one holds the main thread for long.
  MessageParts parts_;
};

}  // namespace desktop::detail
