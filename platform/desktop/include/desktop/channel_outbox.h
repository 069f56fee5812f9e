// Callback-channel messages to the page: inline, or kept until the page fetches them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/plugin.h"

namespace desktop {

class ChannelOutbox {
 public:
  // The script that delivers message on channel (thread-safe).
  std::string script(std::uint64_t channel, const nlohmann::json& message);
  // Answers "plugin:__channel|fetch" { key }: a kept message, once.
  CommandResult fetch(const nlohmann::json& args);

 private:
  std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::string> kept_;
};

}  // namespace desktop
