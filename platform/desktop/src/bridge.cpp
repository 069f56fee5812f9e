#include "desktop/bridge.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace desktop {

namespace {

// The events that carry the page's messages to the bridge script and the answers back.
constexpr std::string_view kIpcEvent = "desktop:ipc";
constexpr std::string_view kReplyEvent = "desktop:ipc-reply";

std::string json_for_js(const nlohmann::json& value) {
  // ASCII-only output is safe to embed in a script whatever the text holds.
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a \uXXXX escape starting at text[i], or -1.
long escape_at(const std::string& text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int d = hex_digit(text[k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool is_high(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The id of a message that does not parse: the IPC writes it first, as a number.
nlohmann::json leading_id(const std::string& text) {
  static constexpr std::string_view kPrefix = "{\"id\":";
  if (text.compare(0, kPrefix.size(), kPrefix) != 0) return nullptr;
  std::size_t i = kPrefix.size(), j = i;
  while (j < text.size() && j - i < 16 && text[j] >= '0' && text[j] <= '9') ++j;
  if (j == i || j >= text.size() || (text[j] != ',' && text[j] != '}')) return nullptr;
  return std::strtoull(text.c_str() + i, nullptr, 10);
}

std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

void answer(const CommandResult& result, const Reply& reply) {
  if (const auto* failure = std::get_if<Failure>(&result)) {
    reply(false, failure->message);
  } else {
    reply(true, std::get<nlohmann::json>(result));
  }
}

}  // namespace

// ---- reading a message ----

void replace_lone_surrogates(std::string& text) {
  std::string out;
  bool changed = false;
  std::size_t copied = 0;  // text[0, copied) is in out (only once something changed)
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    const long u = escape_at(text, i);
    if (u < 0) {
      ++i;  // another escape: skip the escaped character
      continue;
    }
    if (is_high(u) && is_low(escape_at(text, i + 6))) {
      i += 11;
      continue;
    }
    if (is_high(u) || is_low(u)) {
      if (!changed) out.reserve(text.size());
      changed = true;
      out.append(text, copied, i - copied);
      out += "\\ufffd";
      copied = i + 6;
    }
    i += 5;
  }
  if (!changed) return;
  out.append(text, copied, std::string::npos);
  text.swap(out);
}

ParsedMessage parse_page_message(std::string text) {
  ParsedMessage m;
  replace_lone_surrogates(text);
  nlohmann::json msg = nlohmann::json::parse(text, nullptr, false);
  if (msg.is_discarded()) {
    m.id = leading_id(text);
    m.error = "The message to the native side could not be read (it is not valid JSON text).";
    return m;
  }
  if (!msg.is_object()) {
    m.error = "The message to the native side is not a JSON object.";
    return m;
  }
  if (auto it = msg.find("id"); it != msg.end()) m.id = std::move(*it);
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) {
    m.error = "invalid args `cmd` for the message: a command name (string) is expected";
    return m;
  }
  m.command = cmd->get<std::string>();
  if (auto args = msg.find("args"); args != msg.end() && !args->is_null()) m.args = std::move(*args);
  return m;
}

std::variant<std::uint64_t, std::string> channel_fetch_key(const nlohmann::json& args) {
  const auto* key = args.is_object() && args.contains("key") ? &args["key"] : nullptr;
  if (!key || !key->is_number_unsigned()) {
    if (key && key->is_number_integer() && key->get<std::int64_t>() >= 0) return key->get<std::uint64_t>();
    return std::string("invalid args `key` for command `fetch`: a whole number is expected");
  }
  return key->get<std::uint64_t>();
}

// ---- the page's scripts ----

bool is_app_page(const char* uri, const std::optional<std::string>& dev_origin) {
  if (!uri) return false;
  std::string_view u(uri);
  auto under = [&](std::string_view origin) {
    return u.size() >= origin.size() && u.substr(0, origin.size()) == origin &&
           (u.size() == origin.size() || u[origin.size()] == '/' || u[origin.size()] == '?' || u[origin.size()] == '#');
  };
  if (under(kAppOrigin)) return true;
  if (dev_origin) return under(*dev_origin);
  return false;
}

std::string page_init_script(const nlohmann::json& init, bool bridged) {
  std::string s = "(function(){'use strict';";
  s += "const freeze=(o)=>{if(o&&typeof o==='object'){Object.values(o).forEach(freeze);Object.freeze(o);}return o;};";
  s += "Object.defineProperty(window,'__DESKTOP_INIT__',{value:freeze(" + json_for_js(init) + ")});";
  // Messages travel as a DOM event to the bridge script, which runs in a script world of its own
  // in the top frame only; the native handler exists in that world alone, so no other frame can
  // post to it, whatever it knows.
  s += "const doc=document,dispatch=EventTarget.prototype.dispatchEvent,Ev=CustomEvent,stringify=JSON.stringify,parse=JSON.parse,isArray=Array.isArray;let parts=0;";
  s += std::string("const bridged=") + (bridged ? "true" : "false") + ";";
  s += "Object.defineProperty(window,'__DESKTOP_IPC__',{value:Object.freeze({post(m){";
  s += "if(!bridged)throw new Error('The native bridge is not available in this window');";
  s += "const text='{\"id\":'+stringify(m.id)+',\"cmd\":'+stringify(String(m.cmd))+',\"args\":'+stringify(m.args===undefined?{}:m.args)+'}';";
  s += "const send=(t)=>dispatch.call(doc,new Ev('" + std::string(kIpcEvent) + "',{detail:t}));";
  s += "const max=" + std::to_string(kPartChars) + ";if(text.length<=max){send(text);return;}";
  // Parts never split a surrogate pair, so each converts to UTF-8 on its own.
  s += "const key=++parts,list=[];for(let i=0;i<text.length;){let e=Math.min(i+max,text.length);";
  s += "const c=text.charCodeAt(e-1);if(e<text.length&&c>=0xD800&&c<=0xDBFF)e--;list.push(text.slice(i,e));i=e;}";
  s += "list.forEach((p,n)=>send('\\x01'+key+':'+n+':'+list.length+':'+p));";
  s += "}})});";
  // Answers come back from the bridge script as the text of a DOM event; the first listener of the
  // window takes it before any listener of the page.
  s += "if(bridged)window.addEventListener('" + std::string(kReplyEvent) + "',(e)=>{e.stopImmediatePropagation();";
  s += "if(typeof e.detail!=='string')return;const a=parse(e.detail);const D=window.__DESKTOP__;";
  s += "if(D&&isArray(a))D.core.__resolve(a[0],a[1]===true,a[2]);},true);";
  s += "})();";
  return s;
}

std::string bridge_world_script() {
  // First listener of the window, before any page script: it takes every message event, so
  // no listener of the page sees one. The parts of a long message go to a handler without reply, so
  // the page keeps no promise open for a part; the long message's answer comes as a script.
  const std::string handlers = "window.webkit.messageHandlers";
  std::string bridge = "(function(){'use strict';const h=" + handlers + "['" + kBridgeHandler + "'],hp=" + handlers + "['" +
                       kPartsHandler + "'];";
  bridge += "const send=h.postMessage.bind(h),sendPart=hp.postMessage.bind(hp),doc=document,dispatch=EventTarget.prototype.dispatchEvent,Ev=CustomEvent;";
  bridge += "const back=(r)=>{if(typeof r==='string')dispatch.call(doc,new Ev('" + std::string(kReplyEvent) + "',{detail:r}));};";
  bridge += "window.addEventListener('" + std::string(kIpcEvent) + "',(e)=>{e.stopImmediatePropagation();const t=e.detail;";
  bridge += "if(typeof t!=='string')return;if(t.charCodeAt(0)===" + std::to_string(int(kPartMark)) + "){sendPart(t);return;}send(t).then(back,()=>{});},true);})();";
  return bridge;
}

std::string reply_script(const nlohmann::json& id, bool ok, const nlohmann::json& value) {
  return "window.__DESKTOP__&&window.__DESKTOP__.core.__resolve(" + json_for_js(id) + "," + (ok ? "true" : "false") +
         "," + json_for_js(value) + ")";
}

std::string reply_text(const nlohmann::json& id, bool ok, const nlohmann::json& value) {
  // Handed to the page as a string, not as script: UTF-8 as it is, invalid bytes replaced.
  return nlohmann::json::array({id, ok, value}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

MessageParts::Added MessageParts::add(const std::string& s) {
  // "\x01<key>:<index>:<count>:<text>", the parts of one message in order.
  unsigned long long key = 0, index = 0, count = 0;
  int used = 0;
  if (std::sscanf(s.c_str() + 1, "%llu:%llu:%llu:%n", &key, &index, &count, &used) != 3 || used <= 0) {
    return {State::Waiting, {}};
  }
  auto& part = parts_[key];
  if (index != part.next || count == 0 || index >= count || part.text.size() + s.size() > kMaxMessageBytes) {
    parts_.erase(key);
    return {State::Dropped, {}};
  }
  part.text.append(s, std::size_t(used) + 1, std::string::npos);
  if (++part.next < count) return {State::Waiting, {}};
  std::string whole = std::move(part.text);
  parts_.erase(key);
  return {State::Whole, std::move(whole)};
}

std::string ChannelOutbox::script(std::uint64_t channel, const nlohmann::json& message) {
  std::string payload = json_for_js(message);
  if (payload.size() > kInlineChannelLimit) {
    std::lock_guard lock(mutex_);
    std::uint64_t key = next_++;
    kept_[key] = std::move(payload);
    payload = json_for_js({{"__fetch", key}});
  }
  return "window.__DESKTOP__&&window.__DESKTOP__.core.__channel(" + std::to_string(channel) + "," + payload + ")";
}

CommandResult ChannelOutbox::fetch(const nlohmann::json& args) {
  const auto key = channel_fetch_key(args);
  if (const auto* why = std::get_if<std::string>(&key)) return Failure{*why};
  std::string text;
  {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(std::get<std::uint64_t>(key));
    if (it == kept_.end()) return Failure{"no channel data under this key"};
    text = std::move(it->second);
    kept_.erase(it);
  }
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return Failure{"the channel data under this key could not be read"};
  return value;
}

// ---- dispatch ----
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
