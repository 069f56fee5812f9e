#include "page_channel.h"

#include "../threads.h"
#include "desktop/app.h"

namespace desktop::detail {

namespace {

// Answers one message of the page: its id (null when it could not be read) and the outcome. Called
// exactly once, on any thread.
using PageAnswer = std::function<void(const nlohmann::json& id, bool ok, const nlohmann::json& value)>;

// The context the answers to the page's messages are built in: one for the process, so a pending
// answer holds nothing of the JavaScript values WebKit made for its message. Main thread.
JSCContext* answer_context() {
  static JSCContext* context = jsc_context_new();
  return context;
}

PendingReply hold_reply(WebKitScriptMessageReply* reply) {
  return PendingReply(webkit_script_message_reply_ref(reply), [](WebKitScriptMessageReply* r) {
    if (on_main_thread()) {
      webkit_script_message_reply_unref(r);
    } else {
      post_to_main([r] { webkit_script_message_reply_unref(r); });
    }
  });
}

// Main thread, once per message: the bridge script hands a text to the page and ignores null.
void settle(WebKitScriptMessageReply* reply, const std::optional<std::string>& text) {
  JSCContext* context = answer_context();
  JSCValue* v = text ? jsc_value_new_string(context, text->c_str()) : jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

// Reads a message and hands it to the bridge on a later turn of the main loop, outside the web
// view's signal: the application's own commands and the modules' quick ones are answered there;
// blocking plug-in calls go to the pool.
void read_and_dispatch(const Bridge& bridge, const std::string& label, std::string text, std::string page_url,
                       PageAnswer answer) {
  ParsedMessage parsed = parse_page_message(std::move(text));
  const nlohmann::json id = parsed.id;
  if (!parsed.error.empty()) {
    g_warning("bridge: %s", parsed.error.c_str());
    answer(id, false, parsed.error);
    return;
  }
  auto m = std::make_shared<PageMessage>();
  m->command = std::move(parsed.command);
  m->args = std::move(parsed.args);
  m->window_label = label;
  m->webview_label = label;
  m->page_url = std::move(page_url);
  m->local_origin = true;  // checked before: the page is one of the application's own
  Reply reply = [answer = std::move(answer), id](bool ok, const nlohmann::json& value) { answer(id, ok, value); };
  queue_on_main([&bridge, m, reply = std::move(reply)] { bridge.dispatch(std::move(*m), reply); });
}

}  // namespace

void PageChannel::listen(WebKitUserContentManager* ucm) {
  g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandler, kBridgeWorld);
  g_signal_connect(ucm, (std::string("script-message-received::") + kPartsHandler).c_str(), G_CALLBACK(on_part), this);
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, kPartsHandler, kBridgeWorld);
}

void PageChannel::page_replaced() {
  ++generation_;
  parts_.clear();
}

gboolean PageChannel::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer self) {
  auto* me = static_cast<PageChannel*>(self);
  auto text = me->message_text(value);
  if (text && !text->empty() && (*text)[0] != kPartMark) {
    me->take(std::move(*text), hold_reply(reply));
  } else {
    // Refused, not a text, or a part (parts come through the handler without reply): settled at once.
    settle(reply, std::nullopt);
  }
  return TRUE;
}

void PageChannel::on_part(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* me = static_cast<PageChannel*>(self);
  auto text = me->message_text(webkit_javascript_result_get_js_value(result));
  if (!text || text->empty() || (*text)[0] != kPartMark) return;
  auto added = me->parts_.add(*text);
  if (added.state == MessageParts::State::Dropped) {
    g_warning("bridge: a message arrived out of order or too large and was dropped");
  }
  if (added.state == MessageParts::State::Whole) me->take(std::move(added.text), nullptr);
}

std::optional<std::string> PageChannel::message_text(JSCValue* value) const {
  // Only the top frame of "main" showing a page of the app scheme reaches the bridge: the handlers
  // live in the bridge script's world, which only the top frame has.
  if (!host_.app_page()) {
    g_warning("bridge: message from a page that is not the application's refused");
    return std::nullopt;
  }
  if (!jsc_value_is_string(value)) return std::nullopt;
  char* text = jsc_value_to_string(value);
  std::string s(text ? text : "");
  g_free(text);
  return s;
}

void PageChannel::take(std::string text, PendingReply pending) {
  std::weak_ptr<PageChannel> weak = shared_from_this();
  PageAnswer answer = [weak, generation = generation_, pending](const nlohmann::json& id, bool ok,
                                                               const nlohmann::json& value) {
    // Built where the command ended. Without a reply (a long message), or when large, the answer
    // goes as a script; a reply is then settled with null, which the bridge script ignores.
    std::optional<std::string> text;
    std::string script;
    if (!id.is_null()) {
      if (pending) text = reply_text(id, ok, value);
      if (!pending || text->size() > kReplyTextBytes) {
        text.reset();
        script = reply_script(id, ok, value);
      }
    }
    auto deliver = [weak, generation, pending, text = std::move(text), script = std::move(script)] {
      // An answer for a page that has since been replaced is dropped.
      auto channel = weak.lock();
      if (!channel || channel->generation_ != generation) return;
      if (pending) settle(pending.get(), text);
      if (!script.empty()) channel->host_.eval(script);
    };
    if (on_main_thread()) {
      deliver();
    } else {
      post_to_main(std::move(deliver));
    }
  };
  const bool in_place = text.size() <= kReadInPlaceBytes;
  std::string page_url = host_.app_page().value_or("");
  auto read = [bridge = host_.bridge, label = host_.window_label, text = std::move(text),
               page_url = std::move(page_url), answer = std::move(answer)]() mutable {
    read_and_dispatch(*bridge, label, std::move(text), std::move(page_url), std::move(answer));
  };
  if (in_place) {
    read();
  } else {
    host_.off_main(std::move(read));
  }
}

}  // namespace desktop::detail
