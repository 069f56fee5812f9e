/*
 * Tests the store both through the plugin's commands and through open_store, each test in its own
 * folder under the system temp folder. call turns an unknown command or a Failure into an
 * exception, and failure returns that message as text for the checks. The registry keeps every
 * store for the life of the process, so the folder name (pid plus test name) keeps tests from
 * sharing a store. The crash tests fork a child to do the failing or killed save and then check
 * what it left on disk.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "plugins/store/store.h"

namespace desktop::plugins {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

// Empty text when the file can't be opened.
std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removed first in case an earlier run with the same pid and test left it.
    root_ = stdfs::temp_directory_path() / ("qw-store-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(root_);
    paths_.app_data = root_ / "data" / "app.id";  // missing: the first save creates it
  }
  void TearDown() override { stdfs::remove_all(root_); }

  json call(std::string_view cmd, const json& args) {
    const acl::Grant grant;
    // Carries this test's paths; the other fields keep their defaults.
    InvokeContext ctx{grant, "main", paths_, {}, {}, {}};
    auto r = invoke_command(*plugin_, cmd, args, ctx);
    if (!r) throw std::runtime_error("unknown command");
    if (auto* f = std::get_if<Failure>(&*r)) throw std::runtime_error(f->message);
    return std::get<json>(*r);
  }
  // Returns "" when the command succeeds.
  std::string failure(std::string_view cmd, const json& args) {
    try {
      call(cmd, args);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  stdfs::path root_;
  AppPaths paths_;
  PluginPtr plugin_ = make_store();
};

TEST_F(StoreTest, RoundTripsThroughItsPrivateFile) {
  const auto rid = call("load", {{"path", "settings.json"}});
  EXPECT_EQ(call("load", {{"path", "settings.json"}}), rid);  // loaded once
  EXPECT_EQ(call("get_store", {{"path", "settings.json"}}), rid);
  // Never loaded, so there is no id to find.
  EXPECT_EQ(call("get_store", {{"path", "other.json"}}), nullptr);

  call("set", {{"rid", rid}, {"key", "theme"}, {"value", "dark"}});
  call("set", {{"rid", rid}, {"key", "n"}, {"value", {{"deep", {1, 2}}}}});
  const auto file = paths_.app_data / "settings.json";
  EXPECT_EQ(json::parse(slurp(file)), (json{{"theme", "dark"}, {"n", {{"deep", {1, 2}}}}}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The file is 0600, and the data folder the first save created is 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(paths_.app_data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "theme"}}), (json{{"exists", true}, {"value", "dark"}}));
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "none"}}), (json{{"exists", false}, {"value", nullptr}}));
  EXPECT_EQ(call("has", {{"rid", rid}, {"key", "n"}}), true);
  EXPECT_EQ(call("length", {{"rid", rid}}), 2);
  // Sorted, "n" before "theme", because the JSON object keeps its keys in order.
  EXPECT_EQ(call("keys", {{"rid", rid}}), (json{"n", "theme"}));
  EXPECT_EQ(call("entries", {{"rid", rid}}), json::parse(R"([["n",{"deep":[1,2]}],["theme","dark"]])"));
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "n"}}), true);
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "n"}}), false);
  EXPECT_EQ(call("values", {{"rid", rid}}), (json{"dark"}));

  // Another writer changed the file: reload picks it up.
  std::ofstream(file) << R"({"theme":"light","x":1})";
  call("reload", {{"rid", rid}});
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "theme"}})["value"], "light");
  call("clear", {{"rid", rid}});
  // With auto-save on, clear writes an empty object at once.
  EXPECT_EQ(json::parse(slurp(file)), json::object());

  EXPECT_EQ(call("resource_close", {{"rid", rid}}), true);
  EXPECT_EQ(failure("get", {{"rid", rid}, {"key", "x"}}), "the store is closed or was never loaded; load it first");
  // Only the store file is left: no save leaves a temporary file behind.
  for (const auto& e : stdfs::directory_iterator(paths_.app_data))
    EXPECT_EQ(e.path().filename(), "settings.json") << "left behind: " << e.path();
}

TEST_F(StoreTest, DefaultsResetAndManualSaving) {
  // With autoSave false, set stays in memory and the file doesn't exist until save.
  const auto rid = call("load", {{"path", "manual.json"}, {"options", {{"defaults", {{"a", 1}}}, {"autoSave", false}}}});
  call("set", {{"rid", rid}, {"key", "b"}, {"value", 2}});
  const auto file = paths_.app_data / "manual.json";
  EXPECT_FALSE(stdfs::exists(file));
  call("save", {{"rid", rid}});
  EXPECT_EQ(json::parse(slurp(file)), (json{{"a", 1}, {"b", 2}}));
  call("reset", {{"rid", rid}});
  EXPECT_EQ(call("entries", {{"rid", rid}}), json::parse(R"([["a",1]])"));
  // reset changed only memory; without auto-save the file keeps the saved content.
  EXPECT_EQ(json::parse(slurp(file)), (json{{"a", 1}, {"b", 2}}));  // not saved yet
}

TEST_F(StoreTest, NativeCodeAndThePageShareOneStore) {
  // A name without an extension is fine.
  auto clerk = open_store(paths_, "clerk-store");
  clerk.set("client", {{"session", "s1"}});
  // A second native handle gets the same StoreData, so it sees the first handle's value.
  EXPECT_EQ(open_store(paths_, "clerk-store").get("client"), (json{{"session", "s1"}}));
  const auto rid = call("load", {{"path", "clerk-store"}});
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "client"}})["value"], (json{{"session", "s1"}}));
  call("set", {{"rid", rid}, {"key", "other"}, {"value", true}});
  // A change through the page is seen at once by the native handle.
  EXPECT_TRUE(clerk.has("other"));
  EXPECT_EQ(clerk.file(), paths_.app_data / "clerk-store");
  EXPECT_EQ(json::parse(slurp(clerk.file())), (json{{"client", {{"session", "s1"}}}, {"other", true}}));
}

TEST_F(StoreTest, AnInterruptedWriteLeavesTheOldContent) {
  auto s = open_store(paths_, "crash.json");
  s.set("keep", "old");
  const std::string before = slurp(s.file());
  // What a crash can leave: a half-written temporary file beside the store.
  std::ofstream(paths_.app_data / ".crash.json.0123456789ab.tmp") << R"({"keep":"ne)";

  // The failing save runs in a child, so its file-size limit and in-memory change don't reach this
  // process.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Ignored so that going past the limit makes the write fail with an error instead of killing
    // the child.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{1024, 1024};  // the disk fills up half-way through the write
    ::setrlimit(RLIMIT_FSIZE, &lim);
    // Exit 0 only for the save error message, 1 when nothing threw, 2 for any other error.
    try {
      s.set("keep", std::string(1 << 20, 'x'));
    } catch (const std::runtime_error& e) {
      ::_exit(std::string(e.what()).rfind("couldn't save the store", 0) == 0 ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(s.file()), before);
  // The planted leftover survives because leftovers are removed only at a store's first load,
  // which in this process came before it was written.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(paths_.app_data)) ++files;
  EXPECT_EQ(files, 2u);  // the store and the crash leftover; the failed save removed its own
  s.reload();
  EXPECT_EQ(s.get("keep"), json("old"));
}

TEST_F(StoreTest, LoadingRemovesOnlyTheTemporaryFilesItsKilledSavesLeft) {
  stdfs::create_directories(paths_.app_data);
  std::ofstream(paths_.app_data / "kept.json") << R"({"keep":"old"})";
  // A save killed half-way through writing its temporary file.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The 128 MiB value keeps the save writing long enough for the parent to find its temporary file
  // and kill it.
  if (pid == 0) {
    open_store(paths_, "kept.json").set("keep", std::string(128 << 20, 'x'));
    ::_exit(0);
  }
  auto temporary_files = [&] {
    std::vector<stdfs::path> found;
    for (const auto& e : stdfs::directory_iterator(paths_.app_data))
      if (e.path().extension() == ".tmp") found.push_back(e.path());
    return found;
  };
  while (temporary_files().empty()) ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the save ended before it was killed";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // After the kill, exactly one temporary file exists: the one the killed save left.
  const auto killed = temporary_files();
  ASSERT_EQ(killed.size(), 1u);

  // Each planted name with whether the first load should remove it; only the exact ".kept.json.<12
  // lowercase hex digits>.tmp" form qualifies.
  const std::vector<std::pair<std::string, bool>> files = {
      {".kept.json.0123456789ab.tmp", true},   // the same pattern, from an earlier kill
      {".other.json.0123456789ab.tmp", false},  // another store's
      {"kept.json.0123456789ab.tmp", false},
      {".kept.json.0123456789AB.tmp", false},
      {".kept.json.0123456789a.tmp", false},
      {".kept.json.0123456789ab.tmp.old", false},
      {".kept.json.x.0123456789ab.tmp", false},
  };
  for (const auto& [name, removed] : files) std::ofstream(paths_.app_data / name) << "{";
  // A folder with a matching name isn't a regular file, so it must stay.
  stdfs::create_directories(paths_.app_data / ".kept.json.aaaaaaaaaaaa.tmp");
  // Same name, but outside the store's folder, so it isn't scanned.
  std::ofstream(paths_.app_data.parent_path() / ".kept.json.0123456789ab.tmp") << "{";  // outside its folder

  // The first load of kept.json in this process, so the leftovers are removed here.
  auto s = open_store(paths_, "kept.json");
  EXPECT_EQ(s.get("keep"), json("old"));
  EXPECT_FALSE(stdfs::exists(killed[0]));
  for (const auto& [name, removed] : files) EXPECT_EQ(stdfs::exists(paths_.app_data / name), !removed) << name;
  EXPECT_TRUE(stdfs::is_directory(paths_.app_data / ".kept.json.aaaaaaaaaaaa.tmp"));
  EXPECT_TRUE(stdfs::exists(paths_.app_data.parent_path() / ".kept.json.0123456789ab.tmp"));
}

TEST_F(StoreTest, RefusesBadNamesAndKeepsAFileItCannotRead) {
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "../escape", "a/b", "/etc/passwd", ".hidden", "a\\b",
                                 std::string("nul\0", 4), "new\nline", std::string(300, 'n')}) {
    EXPECT_THROW(open_store(paths_, name), std::invalid_argument) << name;
    // Through the plugin, the invalid_argument comes back as a Failure with the same text.
    EXPECT_EQ(failure("load", {{"path", name}}).rfind("store name not allowed: ", 0), 0u) << name;
    EXPECT_EQ(failure("get_store", {{"path", name}}).rfind("store name not allowed: ", 0), 0u) << name;
  }
  // "../escape" must not have created anything above the data folder.
  EXPECT_FALSE(stdfs::exists(root_ / "escape"));

  stdfs::create_directories(paths_.app_data);
  std::ofstream(paths_.app_data / "broken.json") << "not json {";
  const std::string text = failure("load", {{"path", "broken.json"}});
  EXPECT_NE(text.find("is not a JSON object; move it away"), std::string::npos) << text;
  // A file that can't be read as an object is left byte for byte as it was.
  EXPECT_EQ(slurp(paths_.app_data / "broken.json"), "not json {");
}

}  // namespace
}  // namespace desktop::plugins
