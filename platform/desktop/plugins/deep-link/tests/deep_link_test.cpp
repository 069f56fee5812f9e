#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "deep-link.h"

using namespace desktop;
namespace fs = std::filesystem;

namespace {

const nlohmann::json kSettings = {{"desktop", {{"schemes", {"quendelnotes"}}}}};

TEST(DeepLink, WritesTheSchemeHandlerEntryAndActsOnNoLink) {
  char tmpl[] = "/tmp/qw-deeplink-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", dir.c_str(), 1);

  auto plugin = plugins::make_deep_link(kSettings);
  fs::path entry = dir / "applications" / "quendelnotes-handler.desktop";
  ASSERT_EQ(plugins::deep_link::entry_path(kSettings), entry);
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("MimeType=x-scheme-handler/quendelnotes;\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Exec=" + plugins::deep_link::exec_line(fs::read_symlink("/proc/self/exe"))),
            std::string::npos);
  EXPECT_EQ(text.str().rfind("[Desktop Entry]\n", 0), 0u);

  acl::Grant grant;
  AppPaths paths;
  InvokeContext ctx{grant, "main", paths, {}, {}, {}};
  auto current = plugin->invoke("get_current", nlohmann::json::object(), ctx);
  ASSERT_TRUE(current && std::holds_alternative<nlohmann::json>(*current));
  EXPECT_TRUE(std::get<nlohmann::json>(*current).is_null());
  EXPECT_FALSE(plugin->invoke("register", {{"protocol", "x"}}, ctx).has_value());

  // No scheme, nothing written.
  EXPECT_TRUE(plugins::deep_link::entry_path(nlohmann::json::object()).empty());
  ::unsetenv("XDG_DATA_HOME");
  fs::remove_all(dir);
}

TEST(DeepLink, ExecLineQuotesThePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/quendelworth-notes", R"("/usr/bin/quendelworth-notes" %u)"},
      {"/opt/My Notes/app", R"("/opt/My Notes/app" %u)"},
      {"/opt/a$b/c\"d", R"("/opt/a\\$b/c\\"d" %u)"},
      {"/opt/100%/app", R"("/opt/100%%/app" %u)"},
  };
  for (auto [path, expected] : cases) EXPECT_EQ(plugins::deep_link::exec_line(path), expected) << path;
}

}  // namespace
