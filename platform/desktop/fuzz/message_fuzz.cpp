// The bridge's message reading and the channel-fetch arguments on arbitrary text.
//   first byte even: the rest is a page message; odd: the rest is the JSON text of fetch arguments.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/message.h"

namespace {

using nlohmann::json;

void message(const std::string& text) {
  const auto m = desktop::parse_page_message(text);
  if (m.error.empty() == m.command.empty() && !m.command.empty()) std::abort();
  // Replacing lone surrogates keeps valid text valid and is done in one pass.
  std::string once = text;
  desktop::replace_lone_surrogates(once);
  std::string twice = once;
  desktop::replace_lone_surrogates(twice);
  if (once != twice) std::abort();
  const auto original = json::parse(text, nullptr, false);
  const auto repaired = json::parse(once, nullptr, false);
  if (!original.is_discarded() && (repaired.is_discarded() || repaired != original)) std::abort();
  // A message that reads well reads the same after a round trip through its own JSON.
  if (m.error.empty()) {
    const auto again = desktop::parse_page_message(json{{"id", m.id}, {"cmd", m.command}, {"args", m.args}}.dump(
        -1, ' ', false, json::error_handler_t::replace));
    if (!again.error.empty() || again.command != m.command) std::abort();
  }
}

void fetch_args(const std::string& text) {
  const auto args = json::parse(text, nullptr, false);
  if (args.is_discarded()) return;
  const auto key = desktop::channel_fetch_key(args);
  const bool whole = args.is_object() && args.contains("key") && args["key"].is_number_integer() &&
                     (args["key"].is_number_unsigned() || args["key"].get<std::int64_t>() >= 0);
  if (whole != key.ok()) std::abort();
  if (!whole && key.error().find("`key`") == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    message(text);
  } else {
    fetch_args(text);
  }
  return 0;
}
