// Reading one message that the page posts to the bridge.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/result.h"

namespace desktop {

struct ParsedMessage {
  nlohmann::json id;  // the page's callback id; null when it could not be read
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::string error;  // not empty: the message is refused with this text (answered when id is not null)
};

// Parses `{"id": ..., "cmd": "...", "args": ...}`. Lone UTF-16 surrogates written as \u escapes
// become U+FFFD, so a string with one is read instead of making the whole message unreadable.
ParsedMessage parse_page_message(std::string text);

// Replaces every \u escape of a lone surrogate (one not in a high-low pair) with \ufffd.
void replace_lone_surrogates(std::string& json_text);

// The key of a "plugin:__channel|fetch" call, or the failure for arguments of another shape.
Result<std::uint64_t> channel_fetch_key(const nlohmann::json& args);

// Joins the parts of long messages ("\x01<key>:<index>:<count>:<text>", in order) of one page.
class MessageParts {
 public:
  enum class State { Waiting, Whole, Dropped };
  struct Added {
    State state;
    std::string text;  // the whole message when state is Whole
  };
  Added add(const std::string& part);
  void clear() { parts_.clear(); }

 private:
  struct Part {
    std::uint64_t next = 0;
    std::string text;
  };
  std::map<std::uint64_t, Part> parts_;
};

}  // namespace desktop
