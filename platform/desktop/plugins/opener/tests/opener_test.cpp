/*
 * Tests the opener plug-in. url_allowed is checked against the four-scheme scope the capability
 * list grants. Then open_url and reveal_item_in_dir run through invoke with the log hook
 * installed, so each address that would be launched is read back from a file instead of opening a
 * real handler.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/test_hooks.h"
#include "opener.h"

using namespace desktop;
namespace fs = std::filesystem;

namespace {

// The opener's scope as the capability list grants it.
acl::Grant granted() {
  acl::Grant g;
  // Each allow entry is an object with a "url" pattern, the shape any_matches reads.
  for (const char* p : {"mailto:*", "tel:*", "http://*", "https://*"}) g.plugin_scope.allow.push_back({{"url", p}});
  return g;
}

TEST(OpenerScope, AdmitsOnlyTheFourSchemes) {
  const std::pair<const char*, bool> cases[] = {
      {"mailto:someone@example.com", true},
      {"tel:+441234567", true},
      {"http://example.com/a?b=c", true},
      {"https://example.com/deep/path#x", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"HTTPS://example.com", false},  // patterns are case-sensitive
      {" https://example.com", false},
      {"app://localhost/", false},
      {"httpx://example.com", false},
  };
  const auto grant = granted();
  for (auto [url, expected] : cases) EXPECT_EQ(plugins::opener::url_allowed(grant, url), expected) << url;

  // The added deny pattern overrides the https allow only for the addresses it matches, and an
  // empty Grant admits nothing.
  auto with_deny = grant;
  with_deny.plugin_scope.deny.push_back({{"url", "https://blocked.example/*"}});
  EXPECT_FALSE(plugins::opener::url_allowed(with_deny, "https://blocked.example/x"));
  EXPECT_TRUE(plugins::opener::url_allowed(with_deny, "https://other.example/x"));
  EXPECT_FALSE(plugins::opener::url_allowed(acl::Grant{}, "https://example.com"));
}

class OpenerCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/qw-opener-XXXXXX";
    dir_ = mkdtemp(tmpl);
    log_ = dir_ / "opened.log";
    desktop::test_hooks::Hooks hooks;
    hooks.opener_log = log_.string();
    // With the hook installed, launch appends to opened.log instead of calling GIO.
    desktop::test_hooks::install(hooks);
  }
  void TearDown() override {
    // Installing empty hooks turns the log off again for later tests.
    desktop::test_hooks::install({});
    fs::remove_all(dir_);
  }
  CommandResult call(std::string_view cmd, const nlohmann::json& args) {
    // The fifth field gets a function that runs its argument straight away.
    InvokeContext ctx{grant_, "main", paths_, nullptr, [](const std::function<void()>& f) { f(); }, nullptr};
    auto r = plugin_->invoke(cmd, args, ctx);
    // A missing result means the command was unknown; it is replaced by a Failure so the test can
    // go on.
    EXPECT_TRUE(r.has_value());
    return r.value_or(Failure{"not found"});
  }
  std::string opened() {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  acl::Grant grant_ = granted();
  AppPaths paths_;
  PluginPtr plugin_ = plugins::make_opener();
  fs::path dir_, log_;
};

TEST_F(OpenerCommands, OpensAdmittedAddressesAndRefusesOthersWithoutOpening) {
  EXPECT_TRUE(std::holds_alternative<nlohmann::json>(call("open_url", {{"url", "mailto:a@example.com"}})));
  auto refused = call("open_url", {{"url", "file:///etc/passwd"}});
  ASSERT_TRUE(std::holds_alternative<Failure>(refused));
  EXPECT_NE(std::get<Failure>(refused).message.find("file:///etc/passwd"), std::string::npos);
  EXPECT_TRUE(std::holds_alternative<Failure>(call("open_url", nlohmann::json::object())));
  EXPECT_TRUE(
      std::holds_alternative<Failure>(call("open_url", {{"url", "https://example.com"}, {"with", "/bin/sh"}})));
  // Only the admitted address reached the log; the refused, missing-url and "with" calls opened
  // nothing.
  EXPECT_EQ(opened(), "mailto:a@example.com\n");
  // An unknown command yields no result at all.
  EXPECT_FALSE(plugin_->invoke("open_path", {{"path", "/tmp"}}, {grant_, "main", paths_, {}, {}, {}}).has_value());
}

TEST_F(OpenerCommands, RevealOpensTheContainingFolderInsideTheAppFolders) {
  paths_.downloads = dir_ / "Downloads";
  fs::create_directories(paths_.downloads);
  std::ofstream(paths_.downloads / "note one.md") << "x";
  EXPECT_TRUE(std::holds_alternative<nlohmann::json>(
      call("reveal_item_in_dir", {{"path", (paths_.downloads / "note one.md").native()}})));
  EXPECT_EQ(opened(), "file://" + paths_.downloads.native() + "\n");
  EXPECT_TRUE(std::holds_alternative<Failure>(call("reveal_item_in_dir", {{"path", "relative.md"}})));
  // A missing item inside Downloads is refused too.
  EXPECT_TRUE(std::holds_alternative<Failure>(call("reveal_item_in_dir", {{"path", (paths_.downloads / "missing").native()}})));
  // Outside: one answer whether or not the item exists, and no file manager opens.
  auto text = [&](const std::string& p) {
    auto r = call("reveal_item_in_dir", {{"path", p}});
    return std::holds_alternative<Failure>(r) ? std::get<Failure>(r).message : std::string("opened");
  };
  EXPECT_EQ(text("/etc/passwd"), "The path /etc/passwd is outside the Downloads folder and the application's data "
                                 "folder; only items in those can be used.");
  EXPECT_EQ(text("/etc/no-such-file").rfind("The path /etc/no-such-file is outside", 0), 0u);
  // The log still holds only the earlier folder, so the outside and failed calls launched nothing.
  EXPECT_EQ(opened(), "file://" + paths_.downloads.native() + "\n");
}

}  // namespace
