/*
 * Makes a plug-in named "deep-link" that claims only get_current, which always answers null. The
 * settings passed to the factory are ignored.
 */
#include "deep-link.h"

namespace desktop::plugins {
namespace {

class DeepLinkPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }
  std::optional<CommandResult> invoke(std::string_view command, const nlohmann::json&, const InvokeContext&) override {
    if (command == "get_current") return nlohmann::json(nullptr);
    return std::nullopt;
  }
};

}  // namespace

// The settings are not read, so building the plug-in writes nothing anywhere.
PluginPtr make_deep_link(const nlohmann::json&) { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace desktop::plugins
