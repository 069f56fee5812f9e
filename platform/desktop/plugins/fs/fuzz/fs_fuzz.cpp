// Name resolution of the fs plug-in on arbitrary paths: whatever it accepts is the Downloads folder
// or one entry directly in it, and the scope agrees.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/fs/resolve.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  namespace fs = desktop::plugins::fs;
  const std::string path(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::optional<int> base = (data[0] & 0x80) ? std::nullopt : std::optional<int>(data[0] % 26);
  static const std::string downloads = "/home/u/Down[l]oads*";
  static const desktop::acl::Scope scope{{{{"path", "$DOWNLOAD"}}, {{"path", "$DOWNLOAD/*"}}}, {}};

  const auto r = fs::resolve(path, base, downloads);
  if (const auto* t = std::get_if<fs::Target>(&r)) {
    if (t->folder != downloads) std::abort();
    const auto& n = t->name;
    if (n == "." || n == ".." || n.find('/') != std::string::npos || n.find('\0') != std::string::npos) std::abort();
    if (path.find('\0') != std::string::npos) std::abort();
    if (!fs::in_scope(scope, *t)) std::abort();
    if (path.front() != '/' && base != fs::kDownload) std::abort();
  } else if (r.error().empty()) {
    std::abort();
  }
  return 0;
}
