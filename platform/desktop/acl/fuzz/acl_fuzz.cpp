// Command-key split and admission on arbitrary names, labels and origins; the glob matcher against a
// plain recursive reference.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "acl/capability_list.h"
#include "acl/glob.h"
#include "desktop/acl.h"

namespace {

// Reference: recursive, exponential, fine for short inputs. No classes or escapes.
bool reference(std::string_view p, std::string_view t, char sep) {
  // The reference tries every split at a star, so its cost grows exponentially with the number of
  // stars. The fuzzer therefore feeds it only short inputs.
  if (p.empty()) return t.empty();
  if (p[0] == '*') {
    for (std::size_t i = 0; i <= t.size(); ++i) {
      if (reference(p.substr(1), t.substr(i), sep)) return true;
      // The star may stop just before a separator but never swallows it, so after trying position
      // i the loop ends.
      if (i < t.size() && sep && t[i] == sep) break;
    }
    return false;
  }
  if (t.empty()) return false;
  // With a separator set, '?' never matches it.
  if (p[0] == '?') return !(sep && t[0] == sep) && reference(p.substr(1), t.substr(1), sep);
  return p[0] == t[0] && reference(p.substr(1), t.substr(1), sep);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto list = desktop::acl::CapabilityList::compiled_in();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // Empty input is skipped, which also keeps data[0] below in range.
  if (in.empty()) return 0;
  const auto nl = in.find('\n');
  const std::string_view name = in.substr(0, nl);
  // The name runs to the first newline and the label is the rest. Without a newline the whole
  // input is the name and the label is "main".
  const std::string_view label = nl == std::string_view::npos ? "main" : in.substr(nl + 1);

  const auto key = desktop::acl::split_command(name);
  if (key.is_plugin) {
    // Splitting must round-trip: "plugin:" plus the plugin, plus "|" and the command when the name
    // had a bar, rebuilds the name exactly. The plugin part never holds a bar.
    const std::string rebuilt =
        "plugin:" + key.plugin + (name.find('|') != std::string_view::npos ? "|" + key.command : "");
    if (rebuilt != name || key.plugin.find('|') != std::string::npos) std::abort();
  } else if (key.command != name || !key.plugin.empty()) {
    std::abort();
  }

  // The low bit of the first byte picks a local or a remote origin.
  const bool local = (data[0] & 1) != 0;
  // One label serves as window label, webview label and page URL.
  const auto d = list->check({name, label, label, local, label});
  if (key.is_plugin) {
    const bool admitted = std::holds_alternative<desktop::acl::Grant>(d);
    // This oracle expects what the tests check on the compiled-in list: an allowed key is admitted
    // only for label "main" from a local page.
    const bool expected = local && label == "main" && list->allowed().count(std::string(name)) > 0;
    if (admitted != expected) std::abort();
    if (!admitted && d.error() != "Command " + std::string(name) + " not allowed by ACL") std::abort();
  } else if (!std::holds_alternative<desktop::acl::Grant>(d)) {
    std::abort();
  }

  // Glob against the reference on short patterns without classes or escapes.
  if (nl != std::string_view::npos && name.size() <= 12 && label.size() <= 16 &&
      name.find_first_of("[\\") == std::string_view::npos) {
    // Each pair is checked both without a separator and with '/'.
    for (char sep : {'\0', '/'})
      if (desktop::acl::Glob(name, {sep}).matches(label) != reference(name, label, sep)) std::abort();
  }
  return 0;
}
