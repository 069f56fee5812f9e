#include "deep-link.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace desktop::plugins {
namespace deep_link {
namespace {

std::vector<std::string> schemes_of(const nlohmann::json& settings) {
  std::vector<std::string> out;
  const nlohmann::json* list = nullptr;
  if (settings.is_object() && settings.contains("desktop") && settings["desktop"].is_object() &&
      settings["desktop"].contains("schemes"))
    list = &settings["desktop"]["schemes"];
  if (!list || !list->is_array()) return out;
  for (const auto& s : *list) {
    if (!s.is_string()) continue;
    std::string scheme = s.get<std::string>();
    bool ok = !scheme.empty();
    for (char c : scheme)
      ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '-' || c == '.');
    if (ok) out.push_back(scheme);
  }
  return out;
}

std::filesystem::path data_home() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return x;
  if (const char* h = std::getenv("HOME"); h && *h == '/') return std::filesystem::path(h) / ".local/share";
  return {};
}

std::filesystem::path own_program() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace

std::string exec_line(const std::filesystem::path& program) {
  // Quoted argument (reserved characters escaped), then escaped again as a string value.
  std::string quoted = "\"";
  for (char c : program.native()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\"";
  std::string value;
  for (char c : quoted) value += (c == '\\') ? std::string("\\\\") : std::string(1, c);
  return value + " %u";
}

std::filesystem::path entry_path(const nlohmann::json& settings) {
  auto schemes = schemes_of(settings);
  auto home = data_home();
  if (schemes.empty() || home.empty()) return {};
  return home / "applications" / (schemes.front() + "-handler.desktop");
}

namespace {

void write_entry(const nlohmann::json& settings) {
  auto path = entry_path(settings);
  auto program = own_program();
  if (path.empty() || program.empty()) return;
  std::string mime;
  for (const auto& s : schemes_of(settings)) mime += "x-scheme-handler/" + s + ";";
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + program.filename().native() +
                      "\nExec=" + exec_line(program) + "\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
  {
    std::ifstream in(path);
    std::stringstream current;
    current << in.rdbuf();
    if (in && current.str() == entry) return;
  }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  auto tmp = path;
  tmp += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << entry;
    out.close();
    if (!out) {
      std::cerr << "deep link: couldn't write " << tmp.native() << "; links of the scheme won't open this program.\n";
      std::filesystem::remove(tmp, ec);
      return;
    }
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::cerr << "deep link: couldn't write " << path.native() << ": " << ec.message() << "\n";
    std::filesystem::remove(tmp, ec);
  }
}

class DeepLinkPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }
  std::optional<CommandResult> invoke(std::string_view command, const nlohmann::json&, const InvokeContext&) override {
    if (command == "get_current") return nlohmann::json(nullptr);
    return std::nullopt;
  }
};

}  // namespace
}  // namespace deep_link

PluginPtr make_deep_link(const nlohmann::json& settings) {
  deep_link::write_entry(settings);
  return std::make_unique<deep_link::DeepLinkPlugin>();
}

}  // namespace desktop::plugins
