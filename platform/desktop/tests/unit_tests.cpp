/*
 * Tests, without any window, the version and URL parsers and the event hub's delivery by target.
 * They also check that the embedded scripts equal their source files byte for byte. The resource
 * registry's ids and typed lookups are tested, and so is the way invoke_command turns a plug-in's
 * returns and throws into failures with fixed messages.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <gtk/gtk.h>

#include <atomic>
#include <map>

#include "desktop/resources.h"
#include "desktop/context.h"
#include "desktop/scripts.h"
#include "internal.h"

using nlohmann::json;

namespace {

// Rejected texts have leading zeros, too few or too many parts, an empty pre-release or build, a
// numeric pre-release part with a leading zero, an empty dotted part, a "v" prefix, or a number
// too large. Accepted texts must print back unchanged.
TEST(SemVer, ParsesAndRejects) {
  struct Case {
    const char* text;
    bool ok;
    desktop::SemVer want;
  };
  const Case cases[] = {
      {"0.4.78", true, {0, 4, 78, "", ""}},
      {"1.2.3-alpha.1+build.5", true, {1, 2, 3, "alpha.1", "build.5"}},
      {"10.20.30+meta-data", true, {10, 20, 30, "", "meta-data"}},
      {"1.0.0-rc-1", true, {1, 0, 0, "rc-1", ""}},
      {"01.2.3", false, {}},
      {"1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"1.2.3-", false, {}},
      {"1.2.3-01", false, {}},
      {"1.2.3+", false, {}},
      {"1.2.3-a..b", false, {}},
      {"v1.2.3", false, {}},
      {"", false, {}},
      {"1.2.x", false, {}},
      {"99999999999999999999.0.0", false, {}},
  };
  for (const auto& c : cases) {
    auto v = desktop::SemVer::parse(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (v && c.ok) {
      EXPECT_EQ(*v, c.want) << c.text;
      EXPECT_EQ(v->to_string(), c.text);
    }
  }
}

// Port 99999 is above 65535 and is refused. The scheme and host are lowercased, and an empty path
// prints as "/".
TEST(Url, ParsesDevServerAddress) {
  auto u = desktop::Url::parse("http://localhost:3003/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "localhost");
  EXPECT_EQ(u->port, 3003);
  EXPECT_EQ(u->path, "/");
  EXPECT_EQ(u->origin(), "http://localhost:3003");
  EXPECT_FALSE(desktop::Url::parse("localhost:3003"));
  EXPECT_FALSE(desktop::Url::parse("http://:80/"));
  EXPECT_FALSE(desktop::Url::parse("http://host:99999/"));
  EXPECT_EQ(desktop::Url::parse("HTTPS://Example.org")->to_string(), "https://example.org/");
}

// A listener with an empty target hears every target. A null target delivers to all listeners of
// the event, whatever their target. listen returns the id that unlisten takes.
TEST(EventHub, DeliversByEventAndTarget) {
  desktop::detail::EventHub hub;
  auto any = hub.listen("desktop://focus", "", 10);
  auto main = hub.listen("desktop://focus", "main", 11);
  hub.listen("desktop://focus", "other", 12);
  hub.listen("desktop://blur", "", 13);
  auto channels = [&](const std::optional<std::string>& target) {
    std::vector<std::uint64_t> out;
    for (auto d : hub.deliveries("desktop://focus", target)) out.push_back(d.channel);
    return out;
  };
  // "main" reaches 10 (any target) and 11 (main), but not 12 (other) or 13 (another event).
  EXPECT_EQ(channels(std::string("main")), (std::vector<std::uint64_t>{10, 11}));
  EXPECT_EQ(channels(std::nullopt), (std::vector<std::uint64_t>{10, 11, 12}));
  EXPECT_FALSE(hub.unlisten("desktop://blur", any));  // the event name must match
  EXPECT_TRUE(hub.unlisten("desktop://focus", main));
  EXPECT_EQ(channels(std::string("main")), (std::vector<std::uint64_t>{10}));
}

// The program carries the scripts exactly as in their files, which scripts.test.mjs runs.
TEST(Scripts, EmbeddedAsWritten) {
  auto file = [](const char* name) {
    // Read in binary so the comparison sees the files' exact bytes.
    std::ifstream in(std::string(DESKTOP_SCRIPTS_DIR) + "/" + name + ".js", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(desktop::scripts::core(), file("core"));
  EXPECT_EQ(desktop::scripts::dialog(), file("dialog"));
  EXPECT_EQ(desktop::scripts::updater(), file("updater"));
  EXPECT_EQ(desktop::scripts::link_opener(), file("link_opener"));
}

}  // namespace

namespace {

// Ids are odd and below 2^53, the limit up to which a JavaScript number holds integers exactly.
TEST(Resources, IdsAreExactInThePageAndHoldOneTypeEach) {
  desktop::Resources registry;
  auto image = std::make_shared<const desktop::Image>(desktop::Image{1, 1, {1, 2, 3, 4}});
  const std::uint64_t a = registry.allocate(image);
  const std::uint64_t b = registry.allocate(std::make_shared<std::string>("a handle"));
  for (auto rid : {a, b}) {
    EXPECT_EQ(rid % 2, 1u) << rid;
    EXPECT_LT(rid, std::uint64_t{1} << 53) << rid;
  }
  EXPECT_NE(a, b);
  EXPECT_EQ(registry.get<const desktop::Image>(a), image);
  // A lookup under the wrong type yields null; find maps an object back to its id.
  EXPECT_EQ(registry.get<std::string>(a), nullptr);  // an id is asked for as what it holds
  EXPECT_EQ(registry.find(image), a);

  // Closing ends the id, not the object a caller still holds.
  EXPECT_TRUE(registry.close(a));
  EXPECT_FALSE(registry.close(a));
  EXPECT_EQ(registry.get<const desktop::Image>(a), nullptr);
  EXPECT_EQ(image->rgba.size(), 4u);
  // take with the wrong type returns null and leaves the id open. With the right type it returns
  // the object and closes the id.
  EXPECT_EQ(registry.take<const desktop::Image>(b), nullptr);  // wrong type: nothing closed
  EXPECT_EQ(*registry.take<std::string>(b), "a handle");
  EXPECT_EQ(registry.get<std::string>(b), nullptr);
}

// A plug-in whose commands fail in every way a command body can.
class ThrowingPlugin final : public desktop::Plugin {
 public:
  std::string_view name() const override { return "thrower"; }
  std::optional<desktop::CommandResult> invoke(std::string_view command, const json& args,
                                               const desktop::InvokeContext&) override {
    if (command == "answer") return desktop::Failure{"answered as a failure"};
    if (command == "refuse") throw desktop::Failure{"The file is too large; pick a smaller one."};
    if (command == "typed") return json(args.at("n").get<int>());
    if (command == "runtime") throw std::runtime_error("disk on fire");
    if (command == "other") throw 42;
    return std::nullopt;
  }
};

// A Failure, returned or thrown, gives its message as is. A JSON type or key error gives "invalid
// args for command <name>: <json message>". Another exception gives "<plugin name>: <what>", and
// any other thrown value gives "<plugin name>: unexpected failure".
TEST(InvokeCommand, WhatACommandThrowsBecomesItsFailureOnce) {
  ThrowingPlugin plugin;
  desktop::acl::Grant grant;
  desktop::AppPaths paths;
  // The emitter, runner and last member are left empty because this plug-in uses none of them.
  const desktop::InvokeContext ctx{grant, "main", paths, {}, {}, {}};
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"answer", json::object(), "answered as a failure"},
      {"refuse", json::object(), "The file is too large; pick a smaller one."},
      {"typed", {{"n", "x"}}, "invalid args for command typed: type must be number, but is string"},
      {"typed", json::object(), "invalid args for command typed: key 'n' not found"},
      {"runtime", json::object(), "thrower: disk on fire"},
      {"other", json::object(), "thrower: unexpected failure"},
  };
  for (const auto& c : cases) {
    std::optional<desktop::CommandResult> r;
    ASSERT_NO_THROW(r = desktop::invoke_command(plugin, c.command, c.args, ctx)) << c.command;
    ASSERT_TRUE(r.has_value()) << c.command;
    ASSERT_FALSE(r->ok()) << c.command;
    EXPECT_EQ(r->error(), c.error) << c.command;
  }
  EXPECT_EQ(desktop::invoke_command(plugin, "typed", {{"n", 3}}, ctx)->value(), 3);
  // A command the plug-in returns nullopt for yields no result at all rather than a failure.
  EXPECT_FALSE(desktop::invoke_command(plugin, "missing", json::object(), ctx).has_value());
}

}  // namespace
