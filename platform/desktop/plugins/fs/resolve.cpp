/*
 * Turns a path the page supplied into a Target that is either the Downloads folder itself or one
 * entry directly inside it, and decides whether a grant's plug-in scope covers that Target.
 * resolve works on text only and never reads the disk: it splits both paths into components,
 * requires the Downloads components as a prefix (absolute path) or the Download base number
 * (relative path), and then accepts at most one remaining component. in_scope turns each scope
 * pattern into a glob, replacing "$DOWNLOAD" with the escaped folder, and checks deny entries
 * before allow entries.
 */
#include "plugins/fs/resolve.h"

#include <climits>
#include <vector>

#include "acl/glob.h"

namespace desktop::plugins::fs {

namespace {

constexpr std::string_view kVar = "$DOWNLOAD";

// Splits at '/', dropping empty and "." components.
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i <= p.size()) {
    const auto j = std::min(p.find('/', i), p.size());
    const auto c = p.substr(i, j - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = j + 1;
  }
  return out;
}

// Writes NUL bytes as the two characters "\0" so that failure messages show where a NUL was.
std::string shown(std::string_view path) {
  std::string s;
  for (char c : path) s += (c == '\0') ? std::string("\\0") : std::string(1, c);
  return s;
}

Failure not_allowed(std::string_view path, std::string_view why) {
  return Failure{"path not allowed: " + shown(path) + " (" + std::string(why) + ")"};
}

}  // namespace

Resolution resolve(std::string_view path, std::optional<int> base_dir, std::string_view downloads) {
  if (downloads.empty() || downloads.front() != '/') return Failure{"the Downloads folder is not known"};
  // The NUL check comes before the empty check, and both come before any splitting, so that a path
  // cut short at a NUL is never resolved.
  if (path.find('\0') != std::string_view::npos) return not_allowed(path, "it contains a NUL character");
  if (path.empty()) return Failure{"path not allowed: the path is empty"};

  std::string folder;
  // The folder is rebuilt from its components, so "/home//u/./Downloads/" becomes
  // "/home/u/Downloads". A bare "/" has no components and becomes "/" again at the next step.
  const auto dl = components(downloads);
  for (auto c : dl) {
    if (c == "..") return Failure{"the Downloads folder must not contain \"..\""};
    folder += "/" + std::string(c);
  }
  if (folder.empty()) folder = "/";

  std::vector<std::string_view> rest;
  if (path.front() == '/') {
    const auto parts = components(path);
    // The comparison is by whole components, so "/home/u/Downloadsx" does not match
    // "/home/u/Downloads". A ".." left after the prefix, as in "/home/u/Downloads/../x", stays in
    // rest and is refused below.
    if (parts.size() < dl.size() || !std::equal(dl.begin(), dl.end(), parts.begin()))
      return not_allowed(path, "only the Downloads folder and the files directly in it can be written");
    rest.assign(parts.begin() + static_cast<std::ptrdiff_t>(dl.size()), parts.end());
  } else {
    if (!base_dir) return not_allowed(path, "a relative path needs the base directory Download");
    if (*base_dir != kDownload) {
      // Index 0 is the empty name, so it counts as unknown. For example 21 names "Home" in the
      // message, while 99 gives "unknown base directory 99".
      const bool known = *base_dir > 0 && *base_dir < static_cast<int>(std::size(kBaseDirNames));
      if (!known) return Failure{"unknown base directory " + std::to_string(*base_dir)};
      return not_allowed(path, std::string("the base directory ") + kBaseDirNames[*base_dir] +
                                   " is outside the Downloads folder; use Download");
    }
    rest = components(path);
  }

  for (auto c : rest)
    if (c == "..") return not_allowed(path, "\"..\" is not allowed");
  // An empty rest ("." or the absolute folder path) resolves to the folder itself, with an empty
  // name.
  if (rest.size() > 1) return not_allowed(path, "sub-folders of the Downloads folder can't be written; give a file name");
  if (!rest.empty() && rest[0].size() > NAME_MAX) return not_allowed(path, "the file name is too long");
  // A name starting with a dot would be a hidden file, and where Downloads is the home folder a
  // shell or program setting; attachment names come from other members.
  if (!rest.empty() && rest[0].front() == '.') return not_allowed(path, "names starting with a dot can't be written");
  return Target{folder, rest.empty() ? std::string() : std::string(rest[0])};
}

bool in_scope(const acl::Scope& scope, const Target& target) {
  const std::string actual = target.path();
  auto matches = [&](const nlohmann::json& value) {
    if (!value.is_object() || !value.contains("path") || !value["path"].is_string()) return false;
    std::string pattern = value["path"].get<std::string>();
    // rfind with position 0 tests only whether the pattern starts with kVar.
    if (pattern.rfind(kVar, 0) == 0) {
      const auto tail = pattern.substr(kVar.size());
      if (!tail.empty() && tail.front() != '/') return false;  // "$DOWNLOADS" is another variable
      pattern = acl::Glob::escape(target.folder == "/" ? "" : target.folder) + tail;
      if (pattern.empty()) pattern = "/";
    } else if (!pattern.empty() && pattern.front() == '$') {
      return false;  // a folder this plug-in does not know
    }
    // Treating '/' as the separator keeps "*" inside one component.
    return acl::Glob(pattern, {'/'}).matches(actual);
  };
  // Any matching deny entry wins over every allow entry. A target that no allow entry matches,
  // including one checked against an empty allow list, is refused.
  for (const auto& d : scope.deny)
    if (matches(d)) return false;
  for (const auto& a : scope.allow)
    if (matches(a)) return true;
  return false;
}

}  // namespace desktop::plugins::fs
