// Reading a message of the page: its JSON text (lone surrogates repaired), the id of one that does
// not read, the parts of a long one, and the channel-fetch key.
#include "desktop/message.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "desktop/bridge.h"

namespace desktop {

namespace {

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

}  // namespace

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

Result<std::uint64_t> channel_fetch_key(const nlohmann::json& args) {
  const auto* key = args.is_object() && args.contains("key") ? &args["key"] : nullptr;
  if (key && key->is_number_unsigned()) return key->get<std::uint64_t>();
  if (key && key->is_number_integer() && key->get<std::int64_t>() >= 0) return key->get<std::uint64_t>();
  return Failure{"invalid args `key` for command `fetch`: a whole number is expected"};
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

}  // namespace desktop
