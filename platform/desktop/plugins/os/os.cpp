/*
 * Builds the "os" plug-in, which reads uname once at construction and hands the cached system
 * description to the page; it answers no commands.
 */
#include "os.h"

#include <sys/utsname.h>

namespace desktop::plugins {

std::string os::arch_name(std::string_view m) {
  // The armv8l alias is checked before the generic "arm" prefix, so it maps to aarch64; unknown
  // names such as riscv64 pass through as given.
  if (m == "x86_64" || m == "amd64") return "x86_64";
  if (m == "aarch64" || m == "arm64" || m == "armv8l") return "aarch64";
  if (m == "i386" || m == "i486" || m == "i586" || m == "i686") return "x86";
  if (m.substr(0, 3) == "arm") return "arm";
  return std::string(m);
}

namespace {

class OsPlugin final : public Plugin {
 public:
  OsPlugin() {
    // u is zeroed, so if uname fails, arch and version come out as empty strings.
    utsname u{};
    ::uname(&u);
    data_ = {{"type", "linux"},   {"family", "unix"}, {"arch", os::arch_name(u.machine)},
             {"version", u.release}, {"platform", "linux"}, {"eol", "\n"}, {"exe_extension", ""}};
  }
  std::string_view name() const override { return "os"; }
  nlohmann::json page_init_data() const override { return data_; }
  std::optional<CommandResult> invoke(std::string_view, const nlohmann::json&, const InvokeContext&) override {
    return std::nullopt;
  }

 private:
  nlohmann::json data_;
};

}  // namespace

PluginPtr make_os() { return std::make_unique<OsPlugin>(); }

}  // namespace desktop::plugins
