// Where a path from the page lands: the Downloads folder itself or one entry directly in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/acl.h"
#include "desktop/result.h"

namespace desktop::plugins::fs {

// Base folders the page may name: the numbers of BaseDirectory in the page scripts (fs and path).
inline constexpr const char* kBaseDirNames[] = {
    "",          "Audio",  "Cache",   "Config",  "Data",        "LocalData", "Document",   "Download",
    "Picture",   "Public", "Video",   "Resource", "Temp",       "AppConfig", "AppData",    "AppLocalData",
    "AppCache",  "AppLog", "Desktop", "Executable", "Font",     "Home",      "Runtime",    "Template"};
inline constexpr int kDownload = 7;

struct Target {
  std::string folder;  // the Downloads folder, lexically normal ("/home/u/Downloads")
  std::string name;    // one path component; empty for the folder itself
  bool is_folder() const { return name.empty(); }
  std::string path() const { return name.empty() ? folder : (folder == "/" ? "" : folder) + "/" + name; }
};

// A target or the failure.
using Resolution = Result<Target>;

// `path` as the page gave it, `base_dir` from its options, `downloads` the folder's absolute path.
Resolution resolve(std::string_view path, std::optional<int> base_dir, std::string_view downloads);

// Whether the grant's plug-in scope lets the target through ("$DOWNLOAD" names the folder;
// "*" never crosses "/").
bool in_scope(const acl::Scope& scope, const Target& target);

}  // namespace desktop::plugins::fs
