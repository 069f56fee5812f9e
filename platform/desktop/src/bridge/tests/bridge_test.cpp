// The bridge without a window: reading messages, their parts, dispatch and answers, the channel
// outbox, and which pages are the application's.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/bridge.h"
#include "desktop/channel_outbox.h"
#include "desktop/message.h"

using nlohmann::json;

namespace {

// Admission stand-in: admits what is listed, refuses the rest with the ACL text.
class ListAdmission final : public desktop::acl::Admission {
 public:
  explicit ListAdmission(std::vector<std::string> allowed) : allowed_(std::move(allowed)) {}
  // Grants only a listed command from window "main" with local_origin set; any other call gets
  // this exact text, which DispatchOutcomes compares verbatim for the "other" window and the
  // unlisted dialog command.
  desktop::acl::Decision check(const desktop::acl::Call& call) const override {
    ++checks;
    for (const auto& a : allowed_) {
      if (a == call.command && call.window_label == "main" && call.local_origin) return desktop::acl::Grant{};
    }
    return desktop::Failure{"Command " + std::string(call.command) + " not allowed by ACL"};
  }
  // Mutable and atomic so the const check can count; ApplicationAndChannelCommandsSkipAdmission
  // reads it to show which commands passed through admission.
  mutable std::atomic<int> checks{0};

 private:
  std::vector<std::string> allowed_;
};

class EchoPlugin final : public desktop::Plugin {
 public:
  std::string_view name() const override { return "echo"; }
  // "typed" reads args.at("n") as an int, so a missing key or a string throws from nlohmann::json
  // and the bridge reports it as "invalid args for command typed: ..."; any other name returns
  // nullopt, which the bridge answers as "Command <name> not found".
  std::optional<desktop::CommandResult> invoke(std::string_view command, const json& args,
                                               const desktop::InvokeContext& ctx) override {
    if (command == "echo") return desktop::CommandResult{json{{"args", args}, {"window", ctx.window_label}}};
    if (command == "fail") return desktop::CommandResult{desktop::Failure{"it failed"}};
    if (command == "throw") throw std::runtime_error("boom");
    if (command == "typed") return desktop::CommandResult{json(args.at("n").get<int>())};
    return std::nullopt;
  }
};

struct Answer {
  bool ok = false;
  json value;
};

struct BridgeFixture : ::testing::Test {
  // "plugin:echo|unknown" and "plugin:ghost|x" are admitted on purpose, so their cases reach
  // plug-in lookup and yield "not found" rather than an ACL refusal.
  std::shared_ptr<ListAdmission> admission = std::make_shared<ListAdmission>(std::vector<std::string>{
      "plugin:echo|echo", "plugin:echo|fail", "plugin:echo|throw", "plugin:echo|typed", "plugin:echo|unknown",
      "plugin:ghost|x"});
  EchoPlugin plugin;
  desktop::AppPaths paths;
  int spawned = 0;
  std::vector<std::string> app_commands;

  desktop::Bridge bridge() { return desktop::Bridge(deps()); }

  desktop::Bridge::Deps deps() {
    desktop::Bridge::Deps d;
    d.admission = admission;
    // Only "echo" resolves; "ghost" gets nullptr, answered as "Command x not found".
    d.find_plugin = [this](std::string_view n) -> desktop::Plugin* { return n == "echo" ? &plugin : nullptr; };
    // Every call is recorded, including names it does not know; returning nullopt for those is
    // what produces "Command other_command not found".
    d.app_command = [this](std::string_view c, const json&) -> std::optional<desktop::CommandResult> {
      app_commands.emplace_back(c);
      if (c == "toggle_main_window") return desktop::CommandResult{json(nullptr)};
      if (c == "throwing_command") throw std::runtime_error("app boom");
      return std::nullopt;
    };
    // Reads the key with at() and get<int>(), so a string key or array args throw;
    // WhateverThrowsIsAnsweredOnceAsAnError expects that surfaced as "Command
    // plugin:__channel|fetch failed: ...".
    d.channel_fetch = [](const json& a) { return desktop::CommandResult{json{{"key", a.at("key").get<int>()}}}; };
    // Runs the job at once on the calling thread, so every answer is set before dispatch returns;
    // spawned counts how many calls would have left the calling thread.
    d.spawn = [this](std::string_view, std::function<void()> job) {
      ++spawned;
      job();
    };
    d.make_context = [this](const desktop::acl::Grant& g, const desktop::PageMessage& m) {
      return desktop::InvokeContext{g, m.window_label, paths, {}, {}, {}};
    };
    return d;
  }

  // The reply lambda captures a by reference, which holds only because spawn above runs jobs
  // inline and the answer arrives before send returns.
  Answer send(const std::string& cmd, json args = json::object(), std::string label = "main") {
    Answer a;
    desktop::PageMessage m{cmd, std::move(args), label, label, "app://localhost/", true};
    bridge().dispatch(std::move(m), [&](bool ok, const json& v) {
      a.ok = ok;
      a.value = v;
    });
    return a;
  }
};

TEST_F(BridgeFixture, DispatchOutcomes) {
  struct Case {
    std::string cmd;
    std::string label;
    bool ok;
    json value;
  };
  const Case cases[] = {
      {"plugin:echo|echo", "main", true, json{{"args", {{"x", 1}}}, {"window", "main"}}},
      {"plugin:echo|fail", "main", false, "it failed"},
      {"plugin:echo|throw", "main", false, "echo: boom"},
      {"plugin:echo|unknown", "main", false, "Command unknown not found"},
      {"plugin:ghost|x", "main", false, "Command x not found"},
      {"plugin:echo|echo", "other", false, "Command plugin:echo|echo not allowed by ACL"},
      {"plugin:dialog|message", "main", false, "Command plugin:dialog|message not allowed by ACL"},
      {"toggle_main_window", "main", true, nullptr},
      {"other_command", "main", false, "Command other_command not found"},
  };
  for (const auto& c : cases) {
    // Every case sends args {"x":1}; the echo case expects them back unchanged together with the
    // window label.
    auto a = send(c.cmd, {{"x", 1}}, c.label);
    EXPECT_EQ(a.ok, c.ok) << c.cmd;
    EXPECT_EQ(a.value, c.value) << c.cmd;
  }
}

// Each throwing path must be caught and answered exactly once as an error, never rethrown to the
// caller.
TEST_F(BridgeFixture, WhateverThrowsIsAnsweredOnceAsAnError) {
  struct Case {
    std::string cmd;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {std::string(desktop::kChannelFetchCommand), {{"key", "x"}}, "Command plugin:__channel|fetch failed: "},
      {std::string(desktop::kChannelFetchCommand), json::array({1, 2}), "Command plugin:__channel|fetch failed: "},
      {"throwing_command", json::object(), "Command throwing_command failed: app boom"},
      {"plugin:echo|throw", json::object(), "echo: boom"},
      {"plugin:echo|typed", {{"n", "x"}}, "invalid args for command typed: type must be number, but is string"},
      {"plugin:echo|typed", json::object(), "invalid args for command typed: key 'n' not found"},
  };
  for (const auto& c : cases) {
    int answers = 0;
    Answer a;
    desktop::PageMessage m{c.cmd, c.args, "main", "main", "app://localhost/", true};
    EXPECT_NO_THROW(bridge().dispatch(std::move(m), [&](bool ok, const json& v) {
      ++answers;
      a = {ok, v};
    }));
    EXPECT_EQ(answers, 1) << c.cmd;
    EXPECT_FALSE(a.ok) << c.cmd;
    // rfind(prefix, 0) == 0 is a prefix test, since the text after the prefix comes from exception
    // messages.
    EXPECT_EQ(a.value.get<std::string>().rfind(c.error, 0), 0u) << c.cmd << ": " << a.value;
  }
}

TEST(PageMessage, ReadsOrRefusesWithTheIdKept) {
  struct Case {
    std::string text;
    json id;
    std::string command;  // empty: refused
    json args;
  };
  const Case cases[] = {
      {R"({"id":1,"cmd":"plugin:app|name","args":{}})", 1, "plugin:app|name", json::object()},
      // lone surrogates (either half, at the end, twice) become U+FFFD; a pair stays
      {R"({"id":2,"cmd":"c","args":{"n":"a\ud800b"}})", 2, "c", {{"n", "a\xEF\xBF\xBD" "b"}}},
      {R"({"id":3,"cmd":"c","args":{"n":"\udc00\ud83d"}})", 3, "c", {{"n", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {R"({"id":4,"cmd":"c","args":{"n":"\ud83d\ude00"}})", 4, "c", {{"n", "\xF0\x9F\x98\x80"}}},
      // an escaped backslash before "ud800" is text, not an escape
      {R"({"id":5,"cmd":"c","args":{"n":"\\ud800"}})", 5, "c", {{"n", "\\ud800"}}},
      {R"({"id":6,"cmd":"c"})", 6, "c", json::object()},
      {R"({"id":7,"cmd":"c","args":null})", 7, "c", json::object()},
      // refused, answered where the id can be read
      {R"({"id":8,"cmd":42,"args":{}})", 8, "", nullptr},
      {R"({"id":9,"cmd":"c","args":{"n":"x)", 9, "", nullptr},
      {R"({"id":10,"cmd":"c","args":{"n":")" "\xFF" R"("}})", 10, "", nullptr},
      {R"([1,2])", nullptr, "", nullptr},
      {"not json", nullptr, "", nullptr},
  };
  // Cases 9 and 10 (cut off, and a 0xFF byte that is not UTF-8) fail to parse yet keep their ids
  // through the leading "{\"id\":N," prefix; "[1,2]" and "not json" have none, so their id stays
  // null.
  for (const auto& c : cases) {
    auto m = desktop::parse_page_message(c.text);
    EXPECT_EQ(m.id, c.id) << c.text;
    EXPECT_EQ(m.command, c.command) << c.text;
    // A message is refused exactly when it carries an error, and then it has no command.
    EXPECT_EQ(m.error.empty(), !c.command.empty()) << c.text;
    if (!c.command.empty()) {
      EXPECT_EQ(m.args, c.args) << c.text;
    }
  }
}

TEST(PageMessage, ChannelFetchKeyMustBeAWholeNumber) {
  // Only a non-negative integer passes; -1, 1.5, a string, null, an array or args that are not an
  // object all fail with text naming `key`.
  EXPECT_EQ(desktop::channel_fetch_key({{"key", 7}}).value(), 7u);
  for (const json& bad : {json{{"key", "x"}}, json{{"key", nullptr}}, json{{"key", json::array({1, 2})}},
                          json{{"key", -1}}, json{{"key", 1.5}}, json::array({1}), json("key"), json::object()}) {
    const auto r = desktop::channel_fetch_key(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_NE(r.error().find("`key`"), std::string::npos) << bad;
  }
}

TEST(PageMessage, LongMessagesAreJoinedFromTheirPartsInOrder) {
  auto part = [](int key, int index, int count, const std::string& text) {
    // Builds the wire form of a part: the mark, then key, index and count separated by colons,
    // then the text.
    return std::string(1, desktop::kPartMark) + std::to_string(key) + ":" + std::to_string(index) + ":" +
           std::to_string(count) + ":" + text;
  };
  using State = desktop::MessageParts::State;
  struct Case {
    const char* what;
    std::vector<std::string> parts;
    State last;
    std::string whole;
  };
  // "c:d" shows that colons inside the text survive, since %n stops after the third header colon;
  // "no header" makes sscanf match only two numbers, giving Waiting with nothing stored.
  const Case cases[] = {
      {"one part", {part(1, 0, 1, "{}")}, State::Whole, "{}"},
      {"in order", {part(1, 0, 3, "ab"), part(1, 1, 3, ""), part(1, 2, 3, "c:d")}, State::Whole, "abc:d"},
      {"two messages at once", {part(1, 0, 2, "a"), part(2, 0, 2, "x"), part(2, 1, 2, "y"), part(1, 1, 2, "b")},
       State::Whole, "ab"},
      {"a part skipped", {part(1, 0, 3, "a"), part(1, 2, 3, "c")}, State::Dropped, ""},
      {"a part again", {part(1, 0, 2, "a"), part(1, 0, 2, "a")}, State::Dropped, ""},
      {"index past the count", {part(1, 1, 1, "a")}, State::Dropped, ""},
      {"no parts at all", {part(1, 0, 0, "a")}, State::Dropped, ""},
      {"no header", {std::string(1, desktop::kPartMark) + "1:0"}, State::Waiting, ""},
  };
  for (const auto& c : cases) {
    desktop::MessageParts parts;
    desktop::MessageParts::Added added{State::Waiting, {}};
    std::vector<std::string> wholes;
    for (const auto& p : c.parts) {
      added = parts.add(p);
      if (added.state == State::Whole) wholes.push_back(added.text);
    }
    EXPECT_EQ(added.state, c.last) << c.what;
    if (c.last == State::Whole) {
      EXPECT_EQ(wholes.back(), c.whole) << c.what;
    }
  }
  // A dropped message starts over: its key is free again.
  desktop::MessageParts parts;
  // On a fresh key the expected index is 0, so index 1 drops it and erases the key; a new one-part
  // message under key 5 then completes at once as "a".
  EXPECT_EQ(parts.add(part(5, 1, 2, "b")).state, State::Dropped);
  EXPECT_EQ(parts.add(part(5, 0, 1, "a")).text, "a");
}

TEST(PageMessage, ChannelMessagesAreInlinedOrKeptForOneFetch) {
  desktop::ChannelOutbox outbox;
  EXPECT_EQ(outbox.script(3, {{"n", "</script>\u2028"}}),
            R"(window.__DESKTOP__&&window.__DESKTOP__.core.__channel(3,{"n":"</script>\u2028"}))");
  // A value at kInlineChannelLimit bytes is not inlined: the script carries a stub object whose
  // "__fetch" member is the key to collect it.
  const json big = {{"text", std::string(desktop::kInlineChannelLimit, 'x')}};
  const std::string script = outbox.script(4, big);
  const std::string prefix = "window.__DESKTOP__&&window.__DESKTOP__.core.__channel(4,";
  ASSERT_EQ(script.rfind(prefix, 0), 0u) << script.substr(0, 80);
  // The stub JSON lies between the prefix and the closing ')' of the call.
  const json stub = json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1));
  ASSERT_TRUE(stub.contains("__fetch")) << stub;
  // A stored value can be fetched once; the second fetch with the same key finds nothing, and a
  // string key is refused by channel_fetch_key.
  EXPECT_EQ(std::get<json>(outbox.fetch({{"key", stub["__fetch"]}})), big);
  EXPECT_EQ(std::get<desktop::Failure>(outbox.fetch({{"key", stub["__fetch"]}})).message,
            "no channel data under this key");
  EXPECT_NE(std::get<desktop::Failure>(outbox.fetch({{"key", "1"}})).message.find("`key`"), std::string::npos);
}

TEST(PageMessage, OnlyTheApplicationsPagesAreItsOwn) {
  const std::optional<std::string> dev = std::string("http://localhost:3003");
  struct Case {
    const char* uri;
    bool app, with_dev;
  };
  const Case cases[] = {
      {"app://localhost/", true, true},
      {"app://localhost", true, true},
      {"app://localhost/notes?x=1#y", true, true},
      {"app://localhost?x", true, true},
      {"app://localhost.evil/", false, false},
      {"app://localhostx/", false, false},
      {"app://other/", false, false},
      {"http://localhost:3003/", false, true},
      {"http://localhost:30031/", false, false},
      {"about:blank", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop::is_app_page(c.uri, std::nullopt), c.app) << c.uri;
    EXPECT_EQ(desktop::is_app_page(c.uri, dev), c.with_dev) << c.uri;
  }
  EXPECT_FALSE(desktop::is_app_page(nullptr, dev));
}

// Application commands and the channel fetch run without any admission check; only the plug-in
// call at the end is checked once.
TEST_F(BridgeFixture, ApplicationAndChannelCommandsSkipAdmission) {
  send("toggle_main_window");
  send("nope");
  auto fetched = send(std::string(desktop::kChannelFetchCommand), {{"key", 7}});
  EXPECT_TRUE(fetched.ok);
  EXPECT_EQ(fetched.value, json({{"key", 7}}));
  EXPECT_EQ(admission->checks, 0);
  EXPECT_EQ(app_commands, (std::vector<std::string>{"toggle_main_window", "nope"}));
  // One spawn from the fetch and none from the two application commands, which the bridge answers
  // where it is called.
  EXPECT_EQ(spawned, 1);  // the fetched message is read off the calling thread
  send("plugin:echo|echo");
  EXPECT_EQ(admission->checks, 1);
  EXPECT_EQ(spawned, 2);  // plug-in calls leave the calling thread
}

TEST_F(BridgeFixture, QuickCommandsAreAnsweredInPlaceAfterAdmission) {
  // Marks only "echo" on this fixture's plug-in as quick; "fail" is on the same plug-in but still
  // spawns.
  auto quick = [this](const desktop::Plugin& p, std::string_view command) { return &p == &plugin && command == "echo"; };
  struct Case {
    std::string cmd;
    std::string label;
    bool ok;
    int spawned;
  };
  const Case cases[] = {
      {"plugin:echo|echo", "main", true, 0},
      {"plugin:echo|fail", "main", false, 1},
      {"plugin:echo|echo", "other", false, 0},  // refused before it runs anywhere
  };
  for (const auto& c : cases) {
    auto d = deps();
    d.runs_in_place = quick;
    spawned = 0;
    Answer a;
    desktop::Bridge(std::move(d)).dispatch({c.cmd, json::object(), c.label, c.label, "app://localhost/", true},
                                           [&](bool ok, const json& v) { a = {ok, v}; });
    EXPECT_EQ(a.ok, c.ok) << c.cmd << " " << c.label;
    EXPECT_EQ(spawned, c.spawned) << c.cmd << " " << c.label;
  }
}

}  // namespace
