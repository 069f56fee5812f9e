// Paths the page may name for reading or showing: the Downloads folder and the application's data.
#pragma once

#include <filesystem>
#include <string>

#include "desktop/plugin.h"

namespace desktop {

namespace detail {
inline bool lexically_under(const std::filesystem::path& p, const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  auto f = folder.begin(), e = folder.end();
  auto i = p.begin();
  for (; f != e; ++f, ++i) {
    if (f->empty()) continue;  // a trailing separator
    if (i == p.end() || *i != *f) return false;
  }
  return true;
}
}  // namespace detail

// The existing item `path` names, links resolved, when it lies in the Downloads folder or the
// application's data folder; else the failure text. A path outside gets the same answer whether
// or not anything is there, so the answer tells nothing about the rest of the disk.
inline Result<std::filesystem::path> item_in_app_folders(const std::string& path, const AppPaths& paths) {
  namespace fs = std::filesystem;
  const Failure outside{"The path " + path +
                        " is outside the Downloads folder and the application's data folder; only "
                        "items in those can be used."};
  fs::path p(path);
  if (path.empty() || path.find('\0') != std::string::npos || !p.is_absolute())
    return Failure{"The path " + path + " is not absolute; give the full path of the item."};
  p = p.lexically_normal();
  const fs::path roots[] = {paths.downloads.lexically_normal(), paths.app_data.lexically_normal()};
  bool inside = false;
  for (const auto& r : roots) inside = inside || detail::lexically_under(p, r);
  if (!inside) return outside;
  std::error_code ec;
  const fs::path real = fs::canonical(p, ec);
  if (ec) return Failure{"The item " + path + " does not exist."};
  for (const auto& r : roots) {
    const fs::path real_root = fs::canonical(r, ec);
    if (!ec && detail::lexically_under(real, real_root)) return real;
  }
  return outside;  // a link that leads out
}

}  // namespace desktop
