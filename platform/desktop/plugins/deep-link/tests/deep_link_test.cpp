/*
 * Points HOME and XDG_DATA_HOME at an empty temporary folder and builds the plug-in. It then
 * checks that nothing appeared there, that get_current answers null, and that register is left
 * unclaimed. Afterwards the environment is restored and the folder removed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "deep-link.h"

using namespace desktop;
namespace fs = std::filesystem;

namespace {

const nlohmann::json kSettings = {{"desktop", {{"schemes", {"quendelnotes"}}}}};

TEST(DeepLink, WritesNothingIntoTheDesktopsFoldersAndActsOnNoLink) {
  char tmpl[] = "/tmp/qw-deeplink-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  // HOME is saved (empty if unset) so it can be put back after the test.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", dir.c_str(), 1);

  auto plugin = plugins::make_deep_link(kSettings);
  // The message is built only on failure, so the iterator is dereferenced only when an entry
  // exists, naming the first one written.
  EXPECT_TRUE(fs::is_empty(dir)) << "written at run time: " << fs::directory_iterator(dir)->path();

  acl::Grant grant;
  AppPaths paths;
  InvokeContext ctx{grant, "main", paths, {}, {}, {}};
  auto current = plugin->invoke("get_current", nlohmann::json::object(), ctx);
  ASSERT_TRUE(current && std::holds_alternative<nlohmann::json>(*current));
  EXPECT_TRUE(std::get<nlohmann::json>(*current).is_null());
  EXPECT_FALSE(plugin->invoke("register", {{"protocol", "x"}}, ctx).has_value());
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", home.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
