/*
 * Tests the path arithmetic on edge cases: empty strings, the root, repeated and trailing slashes
 * and leading "..". Then it tests the plug-in's resolve_directory against fixed app folders, along
 * with its argument checks.
 */
#include <gtest/gtest.h>

#include "path.h"

using namespace desktop;
namespace path = desktop::plugins::path;

namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(PathArithmetic, Normalize) {
  // Each pair is an input and its normalize result. A trailing slash is kept, "a/../.." climbs
  // above its start to "..", and "/../a" cannot climb above the root.
  const Case cases[] = {
      {"", "."},           {".", "."},           {"./", "./"},         {"/", "/"},
      {"//a//b/", "/a/b/"}, {"/a/./b/../c", "/a/c"}, {"/../a", "/a"},  {"a/../..", ".."},
      {"../a/../../b", "../../b"}, {"a/b/../../", "./"}, {"a//b", "a/b"}, {"/a/b/..", "/a"},
  };
  for (auto c : cases) EXPECT_EQ(path::normalize(c.in), c.out) << c.in;
}

TEST(PathArithmetic, DirnameBasenameExtname) {
  const struct {
    const char* in;
    const char* dir;
    const char* base;
    const char* ext;
  } cases[] = {
      {"/home/u/notes.md", "/home/u", "notes.md", ".md"},
      {"/home/u/archive.tar.gz", "/home/u", "archive.tar.gz", ".gz"},
      {"/home/u/dir/", "/home/u", "dir", ""},
      {"notes", ".", "notes", ""},
      {".bashrc", ".", ".bashrc", ""},
      {"a.", ".", "a.", "."},
      {"/a/..", "/a", "..", ""},
      {"/", "/", "", ""},
      {"", ".", "", ""},
      {"/top", "/", "top", ""},
      {"a//b.c//", "a", "b.c", ".c"},
  };
  for (auto c : cases) {
    EXPECT_EQ(path::dirname(c.in), c.dir) << c.in;
    EXPECT_EQ(path::basename(c.in), c.base) << c.in;
    EXPECT_EQ(path::extname(c.in), c.ext) << c.in;
  }
  EXPECT_EQ(path::basename("/x/notes.md", ".md"), "notes");
  // The extension is removed only when some name would remain.
  EXPECT_EQ(path::basename("/x/.md", ".md"), ".md");
  EXPECT_EQ(path::basename("/x/notes.md", ".txt"), "notes.md");
}

TEST(PathArithmetic, JoinResolveIsAbsolute) {
  EXPECT_EQ(path::join({"a", "b", "../c"}), "a/c");
  EXPECT_EQ(path::join({"/a", "", "b/"}), "/a/b/");
  // Unlike resolve, join does not restart at a later absolute part.
  EXPECT_EQ(path::join({"a", "/b"}), "a/b");
  EXPECT_EQ(path::join({}), ".");
  EXPECT_EQ(path::resolve({"a", "b"}, "/cwd"), "/cwd/a/b");
  EXPECT_EQ(path::resolve({"/x", "y", "/z", "w/"}, "/cwd"), "/z/w");
  EXPECT_EQ(path::resolve({}, "/cwd"), "/cwd");
  // Climbing above the root stops at "/".
  EXPECT_EQ(path::resolve({"../.."}, "/cwd"), "/");
  EXPECT_TRUE(path::is_absolute("/a"));
  EXPECT_FALSE(path::is_absolute("a/b"));
  EXPECT_FALSE(path::is_absolute(""));
}

TEST(PathCommands, ResolveDirectoryUsesTheAppFolders) {
  // As the expected values show, the fields are in the order app_data, app_config, app_cache,
  // downloads, runtime.
  AppPaths paths{"/data/app.id", "/config/app.id", "/cache/app.id", "/home/u/Downloads", "/run/user/1"};
  acl::Grant grant;
  InvokeContext ctx{grant, "main", paths, {}, {}, {}};
  auto plugin = plugins::make_path();
  auto call = [&](const nlohmann::json& args) {
    auto r = plugin->invoke("resolve_directory", args, ctx);
    // std::get throws if the command answered with a Failure, which fails the test.
    return std::get<nlohmann::json>(r.value());
  };
  const std::pair<path::BaseDirectory, const char*> cases[] = {
      {path::BaseDirectory::Download, "/home/u/Downloads"}, {path::BaseDirectory::AppData, "/data/app.id"},
      {path::BaseDirectory::AppLocalData, "/data/app.id"},  {path::BaseDirectory::AppConfig, "/config/app.id"},
      {path::BaseDirectory::AppCache, "/cache/app.id"},     {path::BaseDirectory::AppLog, "/data/app.id/logs"},
      {path::BaseDirectory::Runtime, "/run/user/1"},
  };
  for (auto [dir, expected] : cases) EXPECT_EQ(call({{"directory", static_cast<int>(dir)}}), expected);
  // 7 is Download, and the "path" part is normalized onto it.
  EXPECT_EQ(call({{"directory", 7}, {"path", "sub/../notes.md"}}), "/home/u/Downloads/notes.md");

  auto unknown = plugin->invoke("resolve_directory", {{"directory", 99}}, ctx);
  ASSERT_TRUE(std::holds_alternative<Failure>(unknown.value()));
  // A non-text list element makes join fail.
  EXPECT_TRUE(std::holds_alternative<Failure>(plugin->invoke("join", {{"paths", {"a", 1}}}, ctx).value()));
  EXPECT_TRUE(std::holds_alternative<Failure>(plugin->invoke("dirname", nlohmann::json::object(), ctx).value()));
  EXPECT_EQ(std::get<nlohmann::json>(plugin->invoke("basename", {{"path", "/a/b.md"}, {"ext", ".md"}}, ctx).value()),
            "b");
  // Commands outside the plug-in's set give no result.
  EXPECT_FALSE(plugin->invoke("exists", {{"path", "/"}}, ctx).has_value());
}

}  // namespace
