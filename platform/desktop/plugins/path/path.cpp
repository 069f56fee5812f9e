/*
 * POSIX path arithmetic on plain strings, touching the filesystem only for resolve's current
 * folder and the base-folder lookup. normalize is the core: join and resolve each build one string
 * and pass it through normalize, while dirname, basename and extname trim slashes themselves.
 * base_directory maps the page's folder numbers to GLib's user folders, the app's own folders or
 * fixed places under home. PathPlugin checks the JSON arguments and routes each command to one of
 * these functions.
 */
#include "path.h"

#include <glib.h>
#include <unistd.h>

namespace desktop::plugins {
namespace path {
namespace {

std::string_view strip_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

std::optional<std::filesystem::path> special(GUserDirectory d) {
  const char* dir = g_get_user_special_dir(d);
  if (!dir) return std::nullopt;
  return std::filesystem::path(dir);
}

std::optional<std::filesystem::path> non_empty(const std::filesystem::path& p) {
  if (p.empty()) return std::nullopt;
  return p;
}

}  // namespace

bool is_absolute(std::string_view p) { return !p.empty() && p.front() == '/'; }

std::string normalize(std::string_view p) {
  if (p.empty()) return ".";
  const bool absolute = is_absolute(p);
  const bool trailing = p.back() == '/';
  std::vector<std::string_view> out;
  size_t start = 0;
  // start can equal size after a trailing slash; the empty segment read then is skipped like any
  // other empty one.
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    std::string_view seg = p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // ".." removes the last real segment. At the root of an absolute path it is dropped ("/../a"
    // gives "/a"). In a relative path it is kept when there is nothing to remove ("../a/../../b"
    // gives "../../b").
    if (seg == "..") {
      if (!out.empty() && out.back() != "..")
        out.pop_back();
      else if (!absolute)
        out.push_back(seg);
    } else if (!seg.empty() && seg != ".") {
      out.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string joined;
  for (auto seg : out) {
    if (!joined.empty()) joined += '/';
    joined += seg;
  }
  // A trailing slash survives, but "/" never gets a second one, and a relative path that empties
  // out becomes "./" ("a/b/../../").
  if (absolute) return "/" + joined + (trailing && !joined.empty() ? "/" : "");
  if (joined.empty()) return trailing ? "./" : ".";
  return joined + (trailing ? "/" : "");
}

// Empty parts are skipped, and a later absolute part does not restart the path: {"a", "/b"} joins
// to "a//b" and normalizes to "a/b". No parts at all give ".".
std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string resolved;
  // Parts are taken from the right, each prepended, until the result is absolute.
  // {"/x","y","/z","w/"} stops at "/z" with "/z/w/", and the trailing slash is then stripped to
  // give "/z/w".
  for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(resolved); ++it) {
    if (it->empty()) continue;
    resolved = *it + (resolved.empty() ? "" : "/" + resolved);
  }
  // If the result is still relative after all parts, cwd is put in front; with an empty cwd the
  // joining slash turns "a" into "/a".
  if (!is_absolute(resolved)) resolved = std::string(cwd) + (resolved.empty() ? "" : "/" + resolved);
  return std::string(strip_trailing_slashes(normalize(resolved)));
}

std::string dirname(std::string_view p) {
  if (p.empty()) return ".";
  p = strip_trailing_slashes(p);
  size_t slash = p.rfind('/');
  // Trailing slashes go first, so "/home/u/dir/" gives "/home/u". Slashes before the last name are
  // trimmed too: "a//b.c//" gives "a".
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(strip_trailing_slashes(p.substr(0, slash)));
}

std::string basename(std::string_view p, std::string_view ext) {
  p = strip_trailing_slashes(p);
  if (p == "/") return "";
  size_t slash = p.rfind('/');
  std::string_view base = slash == std::string_view::npos ? p : p.substr(slash + 1);
  // The suffix is removed only when something remains: "/x/.md" with ".md" stays ".md".
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.remove_suffix(ext.size());
  return std::string(base);
}

std::string extname(std::string_view p) {
  std::string base = basename(p);
  size_t dot = base.rfind('.');
  // A leading dot (".bashrc") or a name made only of dots ("..") has no extension; "a." gives ".".
  if (dot == std::string::npos || dot == 0 || base.find_first_not_of('.') == std::string::npos) return "";
  return base.substr(dot);
}

std::optional<std::filesystem::path> base_directory(int directory, const AppPaths& paths) {
  const std::filesystem::path home = g_get_home_dir();
  // Numbers outside the enum match no case and fall through to nullopt.
  switch (static_cast<BaseDirectory>(directory)) {
    case BaseDirectory::Audio: return special(G_USER_DIRECTORY_MUSIC);
    case BaseDirectory::Cache: return std::filesystem::path(g_get_user_cache_dir());
    case BaseDirectory::Config: return std::filesystem::path(g_get_user_config_dir());
    // Data and LocalData share one folder, as do AppData and AppLocalData.
    case BaseDirectory::Data:
    case BaseDirectory::LocalData: return std::filesystem::path(g_get_user_data_dir());
    case BaseDirectory::Document: return special(G_USER_DIRECTORY_DOCUMENTS);
    case BaseDirectory::Download: return non_empty(paths.downloads);
    case BaseDirectory::Picture: return special(G_USER_DIRECTORY_PICTURES);
    case BaseDirectory::Public: return special(G_USER_DIRECTORY_PUBLIC_SHARE);
    case BaseDirectory::Video: return special(G_USER_DIRECTORY_VIDEOS);
    case BaseDirectory::Resource: {
      std::error_code ec;
      // Resource is the folder holding the running executable, found through the /proc link; an
      // unreadable link gives nullopt.
      auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
      return ec ? std::nullopt : non_empty(exe.parent_path());
    }
    case BaseDirectory::Temp: return std::filesystem::path(g_get_tmp_dir());
    case BaseDirectory::AppConfig: return non_empty(paths.app_config);
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData: return non_empty(paths.app_data);
    case BaseDirectory::AppCache: return non_empty(paths.app_cache);
    // AppLog is "logs" under app_data and is unset whenever app_data is.
    case BaseDirectory::AppLog: return paths.app_data.empty() ? std::nullopt : non_empty(paths.app_data / "logs");
    case BaseDirectory::Desktop: return special(G_USER_DIRECTORY_DESKTOP);
    // Executable and Font are fixed places under home and the user data folder, not GLib lookups.
    case BaseDirectory::Executable: return home / ".local/bin";
    case BaseDirectory::Font: return std::filesystem::path(g_get_user_data_dir()) / "fonts";
    case BaseDirectory::Home: return home;
    case BaseDirectory::Runtime: return non_empty(paths.runtime);
    case BaseDirectory::Template: return special(G_USER_DIRECTORY_TEMPLATES);
  }
  return std::nullopt;
}

}  // namespace path

namespace {

std::optional<std::string> text_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// One non-text element rejects the whole list, so {"a", 1} fails instead of dropping the 1.
std::optional<std::vector<std::string>> list_arg(const nlohmann::json& args) {
  auto it = args.find("paths");
  if (it == args.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& p : *it) {
    if (!p.is_string()) return std::nullopt;
    out.push_back(p.get<std::string>());
  }
  return out;
}

class PathPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "path"; }

  std::optional<CommandResult> invoke(std::string_view c, const nlohmann::json& args,
                                      const InvokeContext& ctx) override {
    if (c == "join" || c == "resolve") {
      auto parts = list_arg(args);
      if (!parts) return Failure{"Give the paths as a list of texts."};
      if (c == "join") return nlohmann::json(path::join(*parts));
      std::error_code ec;
      // ec swallows a current_path failure, which leaves cwd empty.
      return nlohmann::json(path::resolve(*parts, std::filesystem::current_path(ec).native()));
    }
    if (c == "resolve_directory") {
      auto it = args.find("directory");
      // Only JSON integers count; 7.0 or "7" is refused.
      if (it == args.end() || !it->is_number_integer()) return Failure{"Give the base folder as a number."};
      auto dir = path::base_directory(it->get<int>(), ctx.paths);
      if (!dir) return Failure{"The base folder " + it->dump() + " is unknown or not set on this system."};
      auto rest = text_arg(args, "path");
      // A missing or non-text "path" becomes empty, which join skips, so the base folder comes
      // back normalized. For example, 7 with "sub/../notes.md" gives "/home/u/Downloads/notes.md".
      return nlohmann::json(path::join({dir->native(), rest.value_or("")}));
    }
    // Any other command, such as "exists", is unknown and yields nullopt.
    if (c != "basename" && c != "dirname" && c != "extname" && c != "is_absolute" && c != "normalize")
      return std::nullopt;
    auto p = text_arg(args, "path");
    if (!p) return Failure{"Give the path as a text."};
    if (c == "basename") return nlohmann::json(path::basename(*p, text_arg(args, "ext").value_or("")));
    if (c == "dirname") return nlohmann::json(path::dirname(*p));
    if (c == "extname") return nlohmann::json(path::extname(*p));
    if (c == "is_absolute") return nlohmann::json(path::is_absolute(*p));
    return nlohmann::json(path::normalize(*p));
  }
};

}  // namespace

PluginPtr make_path() { return std::make_unique<PathPlugin>(); }

}  // namespace desktop::plugins
