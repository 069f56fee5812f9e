/*
 * Drives the clerk plug-in through invoke and on_event against a real store file in a per-test
 * temporary folder. The tests check that the header and client outlive a restart, that unsafe
 * metadata never reaches the file, how the header is set and cleared, what malformed events and
 * arguments do, and how an unreadable file is handled. setup is never called here, so each test
 * runs a command before any event to let the plug-in learn the data folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "clerk.h"
#include "plugins/store/store.h"

namespace desktop::plugins {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

// Reads the raw bytes, so a search can find a secret anywhere in the file.
std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A client as the page announces it: one signed-in session whose user carries the sync secret.
json signed_in_client(const std::string& secret) {
  // The secret is spliced into jazzAccountSecret, so finding it in the file would mean
  // unsafeMetadata reached the disk.
  return json::parse(R"({
    "object": "client", "id": "client_1", "lastActiveSessionId": "sess_1", "signUp": null, "signIn": null,
    "createdAt": 1, "sessions": [{
      "object": "session", "id": "sess_1", "status": "active", "lastActiveAt": 2, "expireAt": 3,
      "lastActiveOrganizationId": null,
      "user": {"object": "user", "id": "user_1", "username": null, "firstName": "Ada", "lastName": null,
               "primaryEmailAddressId": "idn_1", "emailAddresses": [], "createdAt": 1, "updatedAt": 2,
               "publicMetadata": {"jazzWorkspaceIds": ["co_w1"]},
               "unsafeMetadata": {"jazzAccountID": "co_a1", "jazzAccountSecret": ")" +
                    secret + R"("}}}]})");
}

// The plug-in reads only payload.client; the other payload members are null.
json announcement(json client) {
  return {{"source", "main"},
          {"payload", {{"client", std::move(client)}, {"session", nullptr}, {"user", nullptr}, {"organization", nullptr}}}};
}

class ClerkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and separate tests from sharing a folder.
    root_ = stdfs::temp_directory_path() / ("qw-clerk-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(root_);
    paths_.app_data = root_ / "app.id";
  }
  void TearDown() override { stdfs::remove_all(root_); }

  // The grant is empty; the clerk plug-in never reads it.
  std::optional<CommandResult> run(std::string_view cmd, const json& args = nullptr) {
    const acl::Grant grant;
    InvokeContext ctx{grant, "main", paths_, {}, {}, {}};
    return plugin_->invoke(cmd, args, ctx);
  }
  // Turns nullopt and a Failure into exceptions, so an expectation can compare plain values.
  json call(std::string_view cmd, const json& args = nullptr) {
    auto r = run(cmd, args);
    if (!r) throw std::runtime_error("unknown command");
    if (auto* f = std::get_if<Failure>(&*r)) throw std::runtime_error(f->message);
    return std::get<json>(*r);
  }
  std::string failure(std::string_view cmd, const json& args) {
    auto r = run(cmd, args);
    if (!r) return "unknown command";
    auto* f = std::get_if<Failure>(&*r);
    // An empty text means the command succeeded.
    return f ? f->message : "";
  }
  // A new shell process: the plug-in made afresh over what the file holds.
  void restart() {
    plugin_.reset();
    // The store is reloaded between dropping the old plug-in and making the new one, which per the
    // comment above makes later reads come from the file.
    open_store(paths_, "clerk-store").reload();
    plugin_ = make_clerk("pk_test_key");
  }
  stdfs::path file() const { return paths_.app_data / "clerk-store"; }

  stdfs::path root_;
  AppPaths paths_;
  // The default store name is "clerk-store", which file() expects.
  PluginPtr plugin_ = make_clerk("pk_test_key");
};

TEST_F(ClerkTest, StartsWithNoClientAndNoHeader) {
  EXPECT_EQ(call("initialize"), (json{{"publishableKey", "pk_test_key"}, {"client", nullptr}}));
  // initialize ignores its arguments, so an empty object answers the same as null.
  EXPECT_EQ(call("initialize", json::object()), (json{{"publishableKey", "pk_test_key"}, {"client", nullptr}}));
  EXPECT_EQ(call("get_client_authorization_header"), nullptr);
  EXPECT_FALSE(run("unknown_command").has_value());
}

TEST_F(ClerkTest, KeepsHeaderAndClientAcrossARestartWithoutTheSecret) {
  const std::string secret = "sealerSecret_z7Qk";
  // Without a prior command the plug-in knows no data folder, and on_event's store() would throw
  // and only log.
  call("initialize");
  call("set_client_authorization_header", {{"header", "cli_token_1"}});
  plugin_->on_event(kClerkAuthStateEvent, announcement(signed_in_client(secret)));

  // What reaches the disk: private, and without the user's unsafe metadata.
  const std::string text = slurp(file());
  EXPECT_EQ(text.find(secret), std::string::npos);
  EXPECT_EQ(text.find("unsafeMetadata"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The store file must be private: owner read and write only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  restart();
  json expected = signed_in_client(secret);
  // What comes back is the announced client less the user's unsafeMetadata.
  expected["sessions"][0]["user"].erase("unsafeMetadata");
  EXPECT_EQ(call("initialize"), (json{{"publishableKey", "pk_test_key"}, {"client", expected}}));
  EXPECT_EQ(call("get_client_authorization_header"), "cli_token_1");

  // Signing out is announced too; the next start begins signed out, with the client's token kept.
  json signed_out = expected;
  // Signed out means no sessions and a null lastActiveSessionId. on_event touches only "client",
  // so the header stays.
  signed_out["sessions"] = json::array();
  signed_out["lastActiveSessionId"] = nullptr;
  plugin_->on_event(kClerkAuthStateEvent, announcement(signed_out));
  restart();
  EXPECT_EQ(call("initialize")["client"], signed_out);
  EXPECT_EQ(call("get_client_authorization_header"), "cli_token_1");

  // Announcing a null client makes the next start's initialize answer client null.
  plugin_->on_event(kClerkAuthStateEvent, announcement(nullptr));
  restart();
  EXPECT_EQ(call("initialize")["client"], nullptr);
}

TEST_F(ClerkTest, DropsUnsafeMetadataWhereverItAppears) {
  call("initialize");
  json client = signed_in_client("s1");
  // A second session, a signUp object and a top-level text each carry unsafeMetadata, covering an
  // array element, another object, and a non-object value under that key.
  client["sessions"].push_back(client["sessions"][0]);
  client["sessions"][1]["user"]["unsafeMetadata"] = {{"other", "s2"}};
  client["signUp"] = {{"object", "sign_up_attempt"}, {"unsafeMetadata", {{"x", "s3"}}}};
  client["unsafeMetadata"] = "s4";
  plugin_->on_event(kClerkAuthStateEvent, announcement(client));
  const std::string text = slurp(file());
  EXPECT_EQ(text.find("unsafeMetadata"), std::string::npos) << text;
  // Stripping the key leaves its siblings, such as the second user's firstName, in place.
  EXPECT_EQ(call("initialize")["client"]["sessions"][1]["user"]["firstName"], "Ada");
}

TEST_F(ClerkTest, IgnoresOtherEventsAndMalformedAnnouncements) {
  call("initialize");
  const json kept = signed_in_client("s");
  plugin_->on_event(kClerkAuthStateEvent, announcement(kept));
  const json before = call("initialize");

  // Each case fails one check in on_event: another event, an announcement that isn't an object, no
  // payload, a payload without client, a text client, and a list client.
  const std::vector<std::pair<std::string, json>> cases = {
      {"desktop://focus", announcement(nullptr)},
      {std::string(kClerkAuthStateEvent), nullptr},
      {std::string(kClerkAuthStateEvent), "text"},
      {std::string(kClerkAuthStateEvent), {{"source", "main"}}},
      {std::string(kClerkAuthStateEvent), {{"source", "main"}, {"payload", {{"user", nullptr}}}}},
      {std::string(kClerkAuthStateEvent), announcement("client_1")},
      {std::string(kClerkAuthStateEvent), announcement(json::array({1}))},
  };
  // None of them may change the client that initialize reports.
  for (const auto& [event, payload] : cases) {
    plugin_->on_event(event, payload);
    EXPECT_EQ(call("initialize"), before) << event << " " << payload.dump();
  }
}

TEST_F(ClerkTest, SetsAndClearsTheHeader) {
  const std::vector<std::pair<json, json>> steps = {
      {"cli_a", "cli_a"}, {"cli_b", "cli_b"}, {nullptr, nullptr}, {"cli_c", "cli_c"}, {"", nullptr}};
  for (const auto& [header, expected] : steps) {
    EXPECT_EQ(call("set_client_authorization_header", {{"header", header}}), nullptr);
    EXPECT_EQ(call("get_client_authorization_header"), expected) << header.dump();
  }
  // After the last clear nothing is left: no client was ever announced and the header key was
  // erased.
  EXPECT_EQ(json::parse(slurp(file())), json::object());
}

TEST_F(ClerkTest, BadHeaderArgumentsFailClearlyAndKeepTheHeader) {
  call("set_client_authorization_header", {{"header", "cli_kept"}});
  // The first three fail the shape check, because the arguments are not an object or have no
  // header key. The rest have the key with a wrong type, named by its kind.
  const std::vector<std::pair<json, std::string>> cases = {
      {nullptr, "needs the argument { header: <text, or null to clear> }"},
      {json::object(), "needs the argument { header: <text, or null to clear> }"},
      {json::array({"cli_x"}), "needs the argument { header: <text, or null to clear> }"},
      {{{"header", 42}}, "header must be a text or null, not a number"},
      {{{"header", true}}, "header must be a text or null, not a boolean"},
      {{{"header", {{"value", "cli_x"}}}}, "header must be a text or null, not an object"},
  };
  for (const auto& [args, text] : cases) {
    EXPECT_NE(failure("set_client_authorization_header", args).find(text), std::string::npos) << args.dump();
  }
  // No failed call may touch the header already stored.
  EXPECT_EQ(call("get_client_authorization_header"), "cli_kept");
}

TEST_F(ClerkTest, UnreadableStoreFileFailsClearlyAndIsLeftAlone) {
  stdfs::create_directories(paths_.app_data);
  { std::ofstream(file()) << "not json"; }
  const std::string why = failure("initialize", nullptr);
  EXPECT_NE(why.find("The sign-in state could not be read or saved"), std::string::npos) << why;
  EXPECT_NE(why.find("move it away"), std::string::npos) << why;
  // The event's failure is only logged, and the file keeps its bytes.
  plugin_->on_event(kClerkAuthStateEvent, announcement(nullptr));
  EXPECT_EQ(slurp(file()), "not json");

  // Once the file is moved away the bridge works again, without a restart.
  stdfs::rename(file(), root_ / "moved");
  EXPECT_EQ(call("initialize")["client"], nullptr);
}

TEST(ClerkFactory, RefusesAStoreNameThatIsNotAPlainFileName) {
  // Each name must be refused before any plug-in is made.
  for (const char* name : {"", "../clerk-store", "a/b", ".hidden"}) {
    EXPECT_THROW(make_clerk("pk", name), std::invalid_argument) << name;
  }
  EXPECT_EQ(make_clerk("pk")->name(), "clerk");
}

}  // namespace
}  // namespace desktop::plugins
