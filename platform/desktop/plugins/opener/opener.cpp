#include "opener.h"

#include <gio/gio.h>

#include "desktop/path_scope.h"
#include "desktop/test_hooks.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace desktop::plugins {
namespace opener {

bool glob_match(std::string_view p, std::string_view t) {
  // star is the pattern index of the latest '*' and mark is the text index it was last tried from.
  // On a mismatch the star absorbs one more character and matching resumes just after it. For
  // example, "a*c" against "abbc" retries the c at the first b, then at the second b, and then
  // matches.
  size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

namespace {
bool any_matches(const std::vector<nlohmann::json>& entries, std::string_view url) {
  for (const auto& e : entries) {
    if (!e.is_object()) continue;
    auto it = e.find("url");
    if (it != e.end() && it->is_string() && glob_match(it->get<std::string>(), url)) return true;
  }
  return false;
}
}  // namespace

// A deny match in the plug-in scope or in any command scope refuses at once. Otherwise one allow
// match from either kind is enough, and with no allow entries at all the answer is false.
bool url_allowed(const acl::Grant& grant, std::string_view url) {
  bool allowed = any_matches(grant.plugin_scope.allow, url);
  if (any_matches(grant.plugin_scope.deny, url)) return false;
  for (const auto& scope : grant.command_scopes) {
    if (any_matches(scope.deny, url)) return false;
    allowed = allowed || any_matches(scope.allow, url);
  }
  return allowed;
}

}  // namespace opener

namespace {

// Only the plug-in scope's allow patterns are listed, joined by ", ", with "none" when there are
// none; open_url uses this in its refusal message.
std::string allowed_list(const acl::Scope& scope) {
  std::string out;
  for (const auto& e : scope.allow)
    if (e.is_object() && e.contains("url") && e["url"].is_string())
      out += (out.empty() ? "" : ", ") + e["url"].get<std::string>();
  return out.empty() ? "none" : out;
}

// Opens with the default handler, or records the address where a test build asks for it.
std::optional<std::string> launch(const std::string& uri) {
  if (const std::string& log = test_hooks::get().opener_log; !log.empty()) {
    // The static mutex serialises appends from concurrent calls, so log lines don't interleave.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::ofstream out(log, std::ios::app);
    out << uri << "\n";
    // A failed open or write leaves the stream failed, and that is reported as the result.
    if (!out) return "Couldn't write to the opener log " + log + ".";
    return std::nullopt;
  }
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  // Without a GError the message falls back to "no handler"; the error is freed once its text has
  // been copied.
  std::string text = "Couldn't open " + uri + ": " + (error ? error->message : "no handler") +
                     ". Check that a default application is set for it.";
  if (error) g_error_free(error);
  return text;
}

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }

  std::optional<CommandResult> invoke(std::string_view command, const nlohmann::json& args,
                                      const InvokeContext& ctx) override {
    // Unknown commands yield nullopt, not a Failure.
    if (command == "open_url") return open_url(args, ctx);
    if (command == "reveal_item_in_dir") return reveal(args, ctx);
    return std::nullopt;
  }

 private:
  static CommandResult open_url(const nlohmann::json& args, const InvokeContext& ctx) {
    auto it = args.find("url");
    if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
      return Failure{"Give the address to open as \"url\"."};
    const std::string& url = it->get_ref<const std::string&>();
    // Any non-null "with" is refused, not ignored.
    if (auto with = args.find("with"); with != args.end() && !with->is_null())
      return Failure{"Opening with a chosen program is not supported; the default handler opens " + url + "."};
    // The scope check comes before launch, so a refused address never reaches the log or a
    // handler.
    if (!opener::url_allowed(ctx.grant, url))
      return Failure{"The address " + url + " can't be opened: only addresses matching " +
                     allowed_list(ctx.grant.plugin_scope) + " are allowed."};
    if (auto error = launch(url)) return Failure{*error};
    // nullptr becomes JSON null, the success answer.
    return nullptr;
  }

  static CommandResult reveal(const nlohmann::json& args, const InvokeContext& ctx) {
    auto it = args.find("path");
    // "paths" is read only when "path" is absent. A single-element array of text counts as a path;
    // any other shape leaves path empty and fails below.
    if (it == args.end()) it = args.find("paths");
    std::string path;
    if (it != args.end() && it->is_string()) path = it->get<std::string>();
    if (it != args.end() && it->is_array() && it->size() == 1 && (*it)[0].is_string()) path = (*it)[0].get<std::string>();
    if (path.empty()) return Failure{"Give the item to show as \"path\"."};
    auto item = item_in_app_folders(path, ctx.paths);
    // Failures from the folder check are passed back unchanged.
    if (!item.ok()) return item.failure();
    std::filesystem::path folder = item.value().parent_path();
    // An item with no parent part gives an empty folder, which falls back to the root.
    if (folder.empty()) folder = "/";
    // g_filename_to_uri needs an absolute name and returns NULL otherwise; the folder, not the
    // item, is what gets opened.
    gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    if (!uri) return Failure{"Couldn't make an address of the folder " + folder.native() + "."};
    std::string text(uri);
    g_free(uri);
    if (auto error = launch(text)) return Failure{*error};
    return nullptr;
  }
};

}  // namespace

PluginPtr make_opener() { return std::make_unique<OpenerPlugin>(); }

}  // namespace desktop::plugins
