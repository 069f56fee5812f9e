// JSON text for the page's scripts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace desktop::bridge_detail {

// ASCII-only output is safe to embed in a script whatever the text holds.
inline std::string json_for_js(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace desktop::bridge_detail
