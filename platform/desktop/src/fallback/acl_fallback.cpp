// Stand-in used only while the admission table is not part of the tree: it admits plug-in
// commands from the window "main" showing an application page, and nothing else.
#include "desktop/acl.h"

namespace desktop::acl {

CommandKey split_command(std::string_view full_name) {
  constexpr std::string_view prefix = "plugin:";
  if (full_name.substr(0, prefix.size()) != prefix) return {false, {}, std::string(full_name)};
  std::string_view rest = full_name.substr(prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {true, std::string(rest), {}};
  return {true, std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

namespace {
class MainWindowOnly final : public Admission {
 public:
  Decision check(const Call& call) const override {
    if (call.window_label == "main" && call.local_origin) return Grant{};
    return "Command " + std::string(call.command) + " not allowed by ACL";
  }
};
}  // namespace

std::shared_ptr<const Admission> build_admission() { return std::make_shared<MainWindowOnly>(); }

}  // namespace desktop::acl
