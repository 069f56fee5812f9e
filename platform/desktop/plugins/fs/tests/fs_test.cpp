/*
 * Tests the fs plug-in's writing commands through invoke_command against a fresh temporary tree
 * for each test. The tree holds a Downloads folder that the plug-in must create itself and an
 * "outside" sibling that has to stay untouched. Commands go through run, using the compiled-in
 * grant for plugin:fs|write_file unless a test passes another grant. Outcomes are checked by
 * failure-text prefixes, file contents, directory listings and modes. The last test calls
 * fs::in_scope directly, without the plug-in.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <set>

#include "acl/capability_list.h"
#include "plugins/fs/fs.h"
#include "plugins/fs/resolve.h"

namespace desktop::plugins {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
// Base directories are sent as the number the page would put in baseDir.
constexpr int kDownload = fs::kDownload;

std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put(const stdfs::path& p, std::string_view s) { std::ofstream(p, std::ios::binary) << s; }

// Returns a sorted set of names, so comparing it with an expected set also catches leftover
// temporary files.
std::set<std::string> listing(const stdfs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class FsPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and test name keep separate test processes and tests apart, and remove_all clears
    // anything left behind by a crashed earlier run.
    root_ = stdfs::temp_directory_path() / ("qw-fs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(root_);
    stdfs::create_directories(root_ / "outside");
    paths_.downloads = root_ / "Downloads";  // missing on purpose: the plug-in creates it
    // std::get throws if the check returns anything other than a Grant, which fails SetUp.
    const auto d = acl::CapabilityList::compiled_in()->check({"plugin:fs|write_file", "main", "main", true, ""});
    grant_ = std::get<acl::Grant>(d);
  }
  void TearDown() override { stdfs::remove_all(root_); }

  // A null grant means the fixture's grant_. An empty optional from invoke_command (the command is
  // not known) becomes the Failure "unknown command".
  CommandResult run(std::string_view cmd, const json& args, const acl::Grant* grant = nullptr) {
    InvokeContext ctx{grant ? *grant : grant_, "main", paths_, {}, {}, {}};
    auto r = invoke_command(*plugin_, cmd, args, ctx);
    if (!r) return Failure{"unknown command"};
    return *r;
  }
  // Returns an empty string on success, so EXPECT_NE(failure(...), "") asserts that a command
  // failed in any way.
  static std::string failure(const CommandResult& r) {
    return std::holds_alternative<Failure>(r) ? std::get<Failure>(r).message : "";
  }
  static bool ok(const CommandResult& r) { return std::holds_alternative<json>(r); }
  // When base is nullopt, baseDir is left out entirely rather than set, which is how the
  // relative-path-without-base cases are built.
  json write_text(const std::string& path, const std::string& text, std::optional<int> base = kDownload) {
    json o = json::object();
    if (base) o["baseDir"] = *base;
    return json{{"path", path}, {"data", text}, {"options", o}};
  }
  stdfs::path dl() const { return paths_.downloads; }

  stdfs::path root_;
  AppPaths paths_;
  acl::Grant grant_;
  PluginPtr plugin_ = make_fs();
};

TEST_F(FsPluginTest, WritesIntoDownloadsAndReplacesWithoutLeavingTemporaryFiles) {
  // String data is read as base64, as the content check below shows. The failing run is repeated
  // only to stream its message when the assertion fails.
  ASSERT_TRUE(ok(run("write_file", {{"path", "note.md"}, {"data", "Zmlyc3Q="}, {"options", {{"baseDir", kDownload}}}})))
      << failure(run("write_file", {{"path", "note.md"}, {"data", "Zmlyc3Q="}, {"options", {{"baseDir", kDownload}}}}));
  EXPECT_EQ(slurp(dl() / "note.md"), "first");

  // Absolute path, bytes as an array; the old content is replaced.
  ASSERT_TRUE(ok(run("write_file", {{"path", (dl() / "note.md").string()}, {"data", {115, 0, 99}}})));
  // The length 3 is needed because the expected bytes contain a NUL.
  EXPECT_EQ(slurp(dl() / "note.md"), std::string("s\0c", 3));

  ASSERT_TRUE(ok(run("write_text_file", write_text("ünïcode name.txt", "text"))));
  EXPECT_EQ(slurp(dl() / "ünïcode name.txt"), "text");
  // Only the two written files exist, so neither write left a temporary file behind.
  EXPECT_EQ(listing(dl()), (std::set<std::string>{"note.md", "ünïcode name.txt"}));

  // Invalid base64 fails before anything is created.
  EXPECT_EQ(failure(run("write_file", {{"path", "x"}, {"data", "no base64!"}, {"options", {{"baseDir", kDownload}}}})),
            "data is not valid base64");
  EXPECT_FALSE(stdfs::exists(dl() / "x"));
}

TEST_F(FsPluginTest, RefusesEveryPathThatLeavesTheFolder) {
  stdfs::create_directories(dl() / "sub");
  struct Case {
    std::string path;
    std::optional<int> base;
    std::string expected;  // prefix of the failure text
  };
  const std::string abs_dl = dl().string();
  // Each expected value is a prefix of the failure message. Notable cases: abs_dl + "x" is a
  // sibling folder whose name merely starts with Downloads. "." and "sub" pass name resolution but
  // are refused by the plug-in, as the folder itself and as a non-regular file. The 300-character
  // name is longer than NAME_MAX. "./.config" shows that "." components are dropped before the
  // leading-dot check.
  const std::vector<Case> cases = {
      {"sub/x", kDownload, "path not allowed: sub/x (sub-folders"},
      {abs_dl + "/sub/x", std::nullopt, "path not allowed: " + abs_dl + "/sub/x (sub-folders"},
      {"../x", kDownload, "path not allowed: ../x (\"..\""},
      {abs_dl + "/../outside/x", std::nullopt, "path not allowed"},
      {"x/../../outside/x", kDownload, "path not allowed"},
      {(root_ / "outside" / "x").string(), std::nullopt, "path not allowed"},
      {(root_ / "outside" / "x").string(), kDownload, "path not allowed"},
      {"/etc/passwd", std::nullopt, "path not allowed"},
      {abs_dl + "x", std::nullopt, "path not allowed"},
      {std::string("a\0/../../x", 10), kDownload, "path not allowed: a\\0/../../x (it contains a NUL"},
      {"x", std::nullopt, "path not allowed: x (a relative path needs the base directory Download)"},
      {"x", 21, "path not allowed: x (the base directory Home is outside the Downloads folder"},
      {"x", 99, "unknown base directory 99"},
      {"", kDownload, "path not allowed: the path is empty"},
      {".", kDownload, "path not allowed: " + abs_dl + " is the Downloads folder itself"},
      {"sub", kDownload, "path not allowed: " + abs_dl + "/sub is not a regular file"},
      {std::string(300, 'n'), kDownload, "path not allowed"},
      // hidden files: where Downloads is the home folder these are the user's settings
      {".bashrc", kDownload, "path not allowed: .bashrc (names starting with a dot"},
      {abs_dl + "/.profile", std::nullopt, "path not allowed: " + abs_dl + "/.profile (names starting with a dot"},
      {"./.config", kDownload, "path not allowed: ./.config (names starting with a dot"},
  };
  for (const auto& c : cases) {
    const auto msg = failure(run("write_text_file", write_text(c.path, "bad", c.base)));
    EXPECT_EQ(msg.substr(0, c.expected.size()), c.expected) << "path " << c.path << ": " << msg;
  }
  // After every refused case, nothing has appeared outside, in sub, or beside Downloads in root_.
  EXPECT_TRUE(stdfs::is_empty(root_ / "outside"));
  EXPECT_TRUE(stdfs::is_empty(dl() / "sub"));
  EXPECT_EQ(listing(dl()), std::set<std::string>{"sub"});
  EXPECT_FALSE(stdfs::exists(root_ / "x"));
}

// Each command that would write or open "link" is refused with the same message, whether it
// overwrites, appends, creates, truncates or copies from the link. "dirlink/x" is refused because
// it has two components.
TEST_F(FsPluginTest, NeverFollowsAPlantedSymbolicLink) {
  stdfs::create_directories(dl());
  put(root_ / "outside" / "target.txt", "keep");
  stdfs::create_symlink(root_ / "outside" / "target.txt", dl() / "link");
  stdfs::create_directory_symlink(root_ / "outside", dl() / "dirlink");

  const std::string refused = "path not allowed: " + (dl() / "link").string() + " is a symbolic link";
  EXPECT_EQ(failure(run("write_text_file", write_text("link", "evil"))), refused);
  json append = write_text("link", "evil");
  append["options"]["append"] = true;
  EXPECT_EQ(failure(run("write_text_file", append)), refused);
  EXPECT_EQ(failure(run("create", {{"path", "link"}, {"options", {{"baseDir", kDownload}}}})), refused);
  EXPECT_EQ(failure(run("truncate", {{"path", "link"}, {"options", {{"baseDir", kDownload}}}})), refused);
  EXPECT_EQ(failure(run("copy_file", {{"fromPath", "link"}, {"toPath", "copy"},
                                      {"options", {{"fromPathBaseDir", kDownload}, {"toPathBaseDir", kDownload}}}})),
            refused);
  EXPECT_NE(failure(run("write_text_file", write_text("dirlink/x", "evil"))), "");
  EXPECT_EQ(slurp(root_ / "outside" / "target.txt"), "keep");

  // Removing a link removes the link, never what it points to.
  ASSERT_TRUE(ok(run("remove", {{"path", "link"}, {"options", {{"baseDir", kDownload}}}})));
  ASSERT_TRUE(ok(run("remove", {{"path", "dirlink"}, {"options", {{"baseDir", kDownload}, {"recursive", true}}}})));
  EXPECT_EQ(listing(root_ / "outside"), std::set<std::string>{"target.txt"});
  EXPECT_EQ(slurp(root_ / "outside" / "target.txt"), "keep");
}

// Each case replants h as a hard link to an outside file holding "keep". Afterwards the outside
// file must still hold "keep" and have a link count of 1, which shows that h was replaced by a new
// file and not written through. The append and truncate cases show that h's old content is carried
// into the new file, with truncate to 6 padding with NUL bytes.
TEST_F(FsPluginTest, APlantedHardLinkIsReplacedNeverWrittenThrough) {
  struct Case {
    std::string command;
    json args;
    std::string after;  // the entry's content afterwards
  };
  // Merges extra options into an object that already holds baseDir.
  auto opts = [](json extra) {
    json o{{"baseDir", kDownload}};
    o.update(extra);
    return o;
  };
  const Case cases[] = {
      {"write_text_file", {{"path", "h"}, {"data", "new"}, {"options", opts(json::object())}}, "new"},
      {"write_text_file", {{"path", "h"}, {"data", "+more"}, {"options", opts({{"append", true}})}}, "keep+more"},
      {"write_file", {{"path", "h"}, {"data", {33}}, {"options", opts({{"append", true}})}}, "keep!"},
      {"truncate", {{"path", "h"}, {"len", 2}, {"options", opts(json::object())}}, "ke"},
      {"truncate", {{"path", "h"}, {"len", 6}, {"options", opts(json::object())}}, std::string("keep\0\0", 6)},
      {"create", {{"path", "h"}, {"options", opts(json::object())}}, ""},
  };
  stdfs::create_directories(dl());
  for (const auto& c : cases) {
    const auto outside = root_ / "outside" / "target.txt";
    put(outside, "keep");
    // stdfs::remove returns false for a missing entry instead of throwing, so the first iteration
    // needs no special case.
    stdfs::remove(dl() / "h");
    stdfs::create_hard_link(outside, dl() / "h");
    const auto r = run(c.command, c.args);
    ASSERT_TRUE(ok(r)) << c.command << ": " << failure(r);
    EXPECT_EQ(slurp(outside), "keep") << c.command << " " << c.args;
    EXPECT_EQ(slurp(dl() / "h"), c.after) << c.command << " " << c.args;
    EXPECT_EQ(stdfs::hard_link_count(outside), 1u) << c.command;
    // The handle from create must write into the new h, never into the outside file.
    if (c.command == "create") {
      ASSERT_TRUE(ok(run("write", {{"rid", std::get<json>(r)}, {"data", {120}}})));
      EXPECT_EQ(slurp(outside), "keep");
      EXPECT_EQ(slurp(dl() / "h"), "x");
    }
  }
  EXPECT_EQ(listing(dl()), std::set<std::string>{"h"});
}

TEST_F(FsPluginTest, AnInterruptedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  stdfs::create_directories(dl());
  put(dl() / "big.bin", "old content");
  // The write runs in a forked child so that the file-size limit does not affect the test process.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The disk "fills up" half-way through the temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
    // With a 4096-byte file-size limit and SIGXFSZ ignored, writing 1 MiB fails with an error
    // instead of killing the child. The child exits with 0 only if the failure text starts with
    // "couldn't write"; _exit skips the test framework's exit handlers.
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const auto r = run("write_text_file", write_text("big.bin", std::string(1 << 20, 'x')));
    ::_exit(failure(r).rfind("couldn't write", 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The original file is unchanged and no temporary file is left in the folder.
  EXPECT_EQ(slurp(dl() / "big.bin"), "old content");
  EXPECT_EQ(listing(dl()), std::set<std::string>{"big.bin"});
}

TEST_F(FsPluginTest, TheOtherWritingCommandsWorkOnDirectEntries) {
  const json base = {{"baseDir", kDownload}};
  const json both = {{"fromPathBaseDir", kDownload}, {"toPathBaseDir", kDownload},
                     {"oldPathBaseDir", kDownload}, {"newPathBaseDir", kDownload}};
  ASSERT_TRUE(ok(run("mkdir", {{"path", "folder"}, {"options", base}})));
  EXPECT_TRUE(stdfs::is_directory(dl() / "folder"));
  // mkdir of an existing folder fails unless recursive is set, and a nested path is refused either
  // way.
  EXPECT_NE(failure(run("mkdir", {{"path", "folder"}, {"options", base}})), "");
  EXPECT_TRUE(ok(run("mkdir", {{"path", "folder"}, {"options", {{"baseDir", kDownload}, {"recursive", true}}}})));
  EXPECT_NE(failure(run("mkdir", {{"path", "folder/inner"}, {"options", base}})), "");

  const auto rid = run("create", {{"path", "a.txt"}, {"options", base}});
  ASSERT_TRUE(ok(rid)) << failure(rid);
  const auto id = std::get<json>(rid);
  // write answers with the number of bytes written; after the rid is closed, the same rid is
  // reported as closed or unknown.
  EXPECT_EQ(std::get<json>(run("write", {{"rid", id}, {"data", "aGVsbG8gd29ybGQ="}})), 11);
  EXPECT_TRUE(ok(run("ftruncate", {{"rid", id}, {"len", 5}})));
  EXPECT_EQ(std::get<json>(run("resource_close", {{"rid", id}})), true);
  EXPECT_EQ(failure(run("write", {{"rid", id}, {"data", "eA=="}})), "the file handle is closed or unknown");
  EXPECT_EQ(slurp(dl() / "a.txt"), "hello");

  ASSERT_TRUE(ok(run("copy_file", {{"fromPath", "a.txt"}, {"toPath", "b.txt"}, {"options", both}})));
  ASSERT_TRUE(ok(run("rename", {{"oldPath", "b.txt"}, {"newPath", "c.txt"}, {"options", both}})));
  ASSERT_TRUE(ok(run("truncate", {{"path", "c.txt"}, {"len", 2}, {"options", base}})));
  EXPECT_EQ(slurp(dl() / "c.txt"), "he");
  // Renaming into a sub-folder is refused, like every path with more than one component.
  EXPECT_NE(failure(run("rename", {{"oldPath", "c.txt"}, {"newPath", "folder/c.txt"}, {"options", both}})), "");
  ASSERT_TRUE(ok(run("remove", {{"path", "a.txt"}, {"options", base}})));
  EXPECT_EQ(listing(dl()), (std::set<std::string>{"c.txt", "folder"}));
  EXPECT_EQ(failure(run("remove", {{"path", dl().string()}})),
            "path not allowed: " + dl().string() + " is the Downloads folder itself");
  // read_file is not a command of this plug-in, so invoke returns no value.
  EXPECT_FALSE(plugin_->invoke("read_file", json::object(), {grant_, "main", paths_, {}, {}, {}}).has_value());
}

// A folder inside Downloads can be removed or renamed only when it is empty; even one empty
// sub-folder counts as content. A non-empty folder is also refused as a rename target. Renaming a
// file onto a folder fails at the rename itself. Removing a directory link, even with recursive
// set, succeeds without touching the outside folder.
TEST_F(FsPluginTest, NeverReachesIntoAFolderInsideDownloads) {
  const json base = {{"baseDir", kDownload}};
  const json both = {{"oldPathBaseDir", kDownload}, {"newPathBaseDir", kDownload}};
  auto fill = [&](const std::string& name) {
    stdfs::create_directories(dl() / name / "deeper");
    put(dl() / name / "kept.txt", "kept");
    put(dl() / name / "deeper" / "kept.txt", "kept");
  };
  fill("full");
  stdfs::create_directories(dl() / "only-empty" / "empty");  // holds one empty folder: still not empty
  stdfs::create_directories(dl() / "empty");
  stdfs::create_directories(dl() / "empty-too");
  put(dl() / "file.txt", "f");
  stdfs::create_directory_symlink(root_ / "outside", dl() / "outside-link");
  put(root_ / "outside" / "target.txt", "keep");

  const std::string refused = " (folders inside Downloads can't be emptied)";
  auto path = [&](const std::string& name) { return "path not allowed: " + (dl() / name).string() + refused; };
  struct Case {
    std::string command;
    json args;
    std::string failure;  // empty: it succeeds
  };
  const Case cases[] = {
      {"remove", {{"path", "full"}, {"options", base}}, path("full")},
      {"remove", {{"path", "full"}, {"options", {{"baseDir", kDownload}, {"recursive", true}}}}, path("full")},
      {"remove", {{"path", dl().string() + "/only-empty"}, {"options", {{"recursive", true}}}}, path("only-empty")},
      {"rename", {{"oldPath", "full"}, {"newPath", "moved"}, {"options", both}}, path("full")},
      {"rename", {{"oldPath", "only-empty"}, {"newPath", "moved"}, {"options", both}}, path("only-empty")},
      {"rename", {{"oldPath", "empty"}, {"newPath", "full"}, {"options", both}}, path("full")},
      {"rename", {{"oldPath", "file.txt"}, {"newPath", "full"}, {"options", both}}, "couldn't rename"},
      {"remove", {{"path", "outside-link"}, {"options", {{"baseDir", kDownload}, {"recursive", true}}}}, ""},
      {"rename", {{"oldPath", "empty"}, {"newPath", "renamed"}, {"options", both}}, ""},
      {"remove", {{"path", "empty-too"}, {"options", {{"baseDir", kDownload}, {"recursive", true}}}}, ""},
  };
  for (const auto& c : cases) {
    const auto r = run(c.command, c.args);
    if (c.failure.empty()) EXPECT_TRUE(ok(r)) << c.command << " " << c.args << ": " << failure(r);
    else EXPECT_EQ(failure(r).substr(0, c.failure.size()), c.failure) << c.command << " " << c.args;
  }
  // "full" and "only-empty" survive with all their content, "empty" became "renamed", and the
  // removed entries are gone.
  EXPECT_EQ(listing(dl()), (std::set<std::string>{"file.txt", "full", "only-empty", "renamed"}));
  EXPECT_EQ(listing(dl() / "full"), (std::set<std::string>{"deeper", "kept.txt"}));
  EXPECT_EQ(slurp(dl() / "full" / "deeper" / "kept.txt"), "kept");
  EXPECT_TRUE(stdfs::is_directory(dl() / "only-empty" / "empty"));
  EXPECT_EQ(listing(root_ / "outside"), std::set<std::string>{"target.txt"});
}

// Whatever command writes "tool", it ends up with the mode of a new file (0644 under the umask),
// even when the old file was setuid and executable, when the source of a copy is executable, or
// when mode 0755 is asked for. Under umask 022 the expected mode is 0644; under 077 it is 0600.
TEST_F(FsPluginTest, AWrittenFileHasANewFilesModeNeverAnOldExecuteBit) {
  const json base = {{"baseDir", kDownload}};
  const json both = {{"fromPathBaseDir", kDownload}, {"toPathBaseDir", kDownload}};
  struct Case {
    std::string command;
    json args;
  };
  const Case cases[] = {
      {"write_file", {{"path", "tool"}, {"data", "IyEvYmluL3No"}, {"options", base}}},
      {"write_text_file", {{"path", "tool"}, {"data", "#!/bin/sh"}, {"options", {{"baseDir", kDownload}, {"append", true}}}}},
      {"write_text_file", {{"path", "tool"}, {"data", "#!/bin/sh"}, {"options", {{"baseDir", kDownload}, {"mode", 0755}}}}},
      {"truncate", {{"path", "tool"}, {"len", 1}, {"options", base}}},
      {"copy_file", {{"fromPath", "program"}, {"toPath", "tool"}, {"options", both}}},
      {"create", {{"path", "tool"}, {"options", base}}},
  };
  // The process umask is saved here and restored after both passes.
  const mode_t saved = ::umask(022);
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    ::umask(mask);
    for (const auto& c : cases) {
      stdfs::create_directories(dl());
      put(dl() / "tool", "old");
      put(dl() / "program", "#!/bin/sh");
      // 04755 includes the setuid bit, so a kept old mode would show in the 07777 comparison
      // below.
      stdfs::permissions(dl() / "tool", stdfs::perms(04755));
      stdfs::permissions(dl() / "program", stdfs::perms(0755));
      const auto r = run(c.command, c.args);
      ASSERT_TRUE(ok(r)) << c.command << ": " << failure(r);
      struct stat st {};
      ASSERT_EQ(::stat((dl() / "tool").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask) << c.command << " " << c.args << " under umask 0" << std::oct << mask;
    }
    // a new file the same
    stdfs::remove(dl() / "fresh");
    ASSERT_TRUE(ok(run("write_text_file", write_text("fresh", "x"))));
    struct stat st {};
    ASSERT_EQ(::stat((dl() / "fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask);
  }
  ::umask(saved);
}

TEST_F(FsPluginTest, KeepsToTheGrantedScope) {
  const acl::Grant none;
  EXPECT_EQ(failure(run("write_text_file", write_text("x", "y"), &none)),
            "path not allowed: " + (dl() / "x").string() + " is outside the file-system scope");
  acl::Grant folder_only;
  folder_only.plugin_scope.allow = {{{"path", "$DOWNLOAD"}}};
  EXPECT_NE(failure(run("write_text_file", write_text("x", "y"), &folder_only)), "");
  EXPECT_TRUE(ok(run("mkdir", {{"path", dl().string()}}, &folder_only)));
  acl::Grant denied = grant_;
  denied.plugin_scope.deny = {{{"path", "$DOWNLOAD/*.exe"}}};
  EXPECT_NE(failure(run("write_text_file", write_text("setup.exe", "y"), &denied)), "");
  EXPECT_TRUE(ok(run("write_text_file", write_text("setup.txt", "y"), &denied)));
}

TEST(FsResolve, ScopeMatchingTreatsTheFolderNameLiterally) {
  // A Downloads path with glob characters must not widen the scope.
  const acl::Scope scope{{{{"path", "$DOWNLOAD"}}, {{"path", "$DOWNLOAD/*"}}}, {}};
  // The folder "/h/D[x]*" contains glob characters, yet both the entry "f" and the folder itself
  // are in scope, because the folder text is escaped before matching.
  EXPECT_TRUE(fs::in_scope(scope, {"/h/D[x]*", "f"}));
  EXPECT_TRUE(fs::in_scope(scope, {"/h/D[x]*", ""}));
  // "$DOWNLOADS" is treated as a different variable and "$HOME" as an unknown folder, so neither
  // matches anything.
  EXPECT_FALSE(fs::in_scope({{{{"path", "$DOWNLOADS/*"}}}, {}}, {"/h/D", "f"}));
  EXPECT_FALSE(fs::in_scope({{{{"path", "$HOME/*"}}}, {}}, {"/h/D", "f"}));
}

}  // namespace
}  // namespace desktop::plugins
