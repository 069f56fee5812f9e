/*
 * Checks the compiled-in capability list against the expected grant table and its admission
 * answers. The checks cover refusal text, scope hand-off, a list built from inline JSON with a
 * denied table and remote origins, command-name splitting, and glob matching. The CompiledList
 * fixture loads the compiled-in list once per suite, and its tests share that object read-only.
 * The call helper defaults to label "main" on a local page, the only combination the compiled list
 * admits.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "acl/capability_list.h"
#include "acl/glob.h"
#include "desktop/acl.h"

namespace desktop::acl {
namespace {

// The granted commands, row by row, as the product defines them.
const std::vector<std::pair<std::string, std::string>> kGranted = {
    {"app", "bundle_type default_window_icon identifier name version app_framework_version"},
    {"clerk", "get_client_authorization_header initialize set_client_authorization_header"},
    {"window-decorations", "show_snap_overlay"},
    {"deep-link", "get_current"},
    {"event", "emit emit_to listen unlisten"},
    {"fs", "copy_file create ftruncate mkdir remove rename truncate write write_file write_text_file"},
    {"global-shortcut", "is_registered register unregister unregister_all"},
    {"http", "fetch fetch_cancel fetch_read_body fetch_send"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu set_as_windows_menu_for_nsapp "
     "set_checked set_enabled set_icon set_text text"},
    {"opener", "open_url reveal_item_in_dir"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"process", "exit restart"},
    {"resources", "close"},
    {"store", "clear delete entries get get_store has keys length load reload reset save set values"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu set_show_menu_on_left_click "
     "set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", "check download download_and_install install"},
    {"webview",
     "create_webview_window get_all_webviews internal_toggle_devtools set_webview_position webview_position "
     "webview_size"},
    {"window",
     "available_monitors center close current_monitor cursor_position destroy get_all_windows hide "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
     "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
     "maximize minimize monitor_from_point outer_position outer_size primary_monitor scale_factor set_focus "
     "set_position set_size show start_dragging theme title toggle_maximize"},
};
// The word count of each kGranted row in order. They sum to 146, the key total checked below.
const std::vector<std::size_t> kRowCounts = {6, 3, 1, 1, 4, 10, 4, 4, 5, 22, 2, 8, 2, 1, 14, 11, 4, 6, 38};

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Each word of a row becomes a key "plugin:<row name>|<word>", the form add_grants builds.
std::vector<std::string> granted_keys() {
  std::vector<std::string> keys;
  for (const auto& [plugin, commands] : kGranted)
    for (const auto& c : words(commands)) keys.push_back("plugin:" + plugin + "|" + c);
  return keys;
}

Call call(std::string_view command, std::string_view label = "main", bool local = true) {
  // One label serves as both window and webview label. A local call gets an app URL, a remote one
  // an https URL.
  return Call{command, label, label, local, local ? "app://localhost/" : "https://example.com/"};
}

// An admitted decision maps to "", so a comparison with the refusal text also fails on an
// unexpected grant.
std::string refusal_of(const Decision& d) { return d.ok() ? "" : d.error(); }

class CompiledList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { list_ = CapabilityList::compiled_in(); }
  static std::shared_ptr<const CapabilityList> list_;
};
std::shared_ptr<const CapabilityList> CompiledList::list_;

TEST_F(CompiledList, HoldsExactlyTheGrantedKeysWithTheirRepetitions) {
  ASSERT_EQ(kGranted.size(), kRowCounts.size());
  for (std::size_t i = 0; i < kGranted.size(); ++i)
    EXPECT_EQ(words(kGranted[i].second).size(), kRowCounts[i]) << kGranted[i].first;

  const auto expected = granted_keys();
  std::set<std::string> actual;
  std::size_t entries = 0;
  std::map<std::size_t, std::size_t> by_repetition;
  // This tallies the distinct keys, the total entries and how many keys have each entry count.
  for (const auto& [key, list] : list_->allowed()) {
    actual.insert(key);
    entries += list.size();
    ++by_repetition[list.size()];
  }
  EXPECT_EQ(actual, std::set<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(actual.size(), 146u);
  EXPECT_EQ(entries, 223u);
  // 70 keys with one entry, 75 with two and 1 with three: 70 + 75 + 1 = 146 keys and 70 + 150 + 3
  // = 223 entries.
  EXPECT_EQ(by_repetition, (std::map<std::size_t, std::size_t>{{1, 70}, {2, 75}, {3, 1}}));
  EXPECT_EQ(list_->allowed().at("plugin:window|is_maximized").size(), 3u);
  EXPECT_TRUE(list_->denied().empty());
  EXPECT_EQ(list_->manifests().size(), 22u);
  EXPECT_TRUE(list_->manifests().contains("core:window"));
}

TEST_F(CompiledList, EveryGrantedKeyIsAdmittedOnlyFromMainOnALocalPage) {
  for (const auto& key : granted_keys()) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(std::holds_alternative<Grant>(list_->check(call(key))));
    const std::string refused = "Command " + key + " not allowed by ACL";
    // Near-miss labels, including case, a suffix, a prefix and empty, must all be refused with the
    // same text.
    for (std::string_view label : {"other", "Main", "main2", "", "mai"})
      EXPECT_EQ(refusal_of(list_->check(call(key, label))), refused) << label;
    // Label "main" from a remote origin is refused too.
    EXPECT_EQ(refusal_of(list_->check(call(key, "main", false))), refused);
  }
}

TEST_F(CompiledList, RefusesWhatIsNotGrantedWithTheExactText) {
  // These cover unlisted commands, a missing or empty command part, a case change in the plugin
  // name, a trailing space, an extra bar segment, and plug-in internals.
  std::vector<std::string> refused = {"plugin:os|hostname", "plugin:os|locale", "plugin:os|arch",
                                      "plugin:fs",          "plugin:fs|",        "plugin:FS|write_file",
                                      "plugin:fs|write_file ", "plugin:window|is_maximized|x",
                                      "plugin:opener|open_path",
                                      // internal commands of the plug-ins, never the page's
                                      "plugin:fs|resource_close", "plugin:store|resource_close",
                                      "plugin:http|resource_close"};
  for (const auto& c : words("exists fstat lstat open read read_dir read_file read_text_file read_text_file_lines "
                             "read_text_file_lines_next seek size stat watch unwatch"))
    refused.push_back("plugin:fs|" + c);
  for (const auto& c : words("ask confirm message open save")) refused.push_back("plugin:dialog|" + c);
  for (const auto& key : refused)
    EXPECT_EQ(refusal_of(list_->check(call(key))), "Command " + key + " not allowed by ACL");
}

TEST_F(CompiledList, ApplicationCommandsNeedNoGrant) {
  // "plugin" without a colon is not a plugin key, so like the others it passes from any window and
  // origin.
  for (std::string_view cmd : {"toggle_main_window", "no_such_command", "plugin"}) {
    const auto d = list_->check(call(cmd, "elsewhere", false));
    ASSERT_TRUE(std::holds_alternative<Grant>(d)) << cmd;
    EXPECT_TRUE(std::get<Grant>(d).command_scopes.empty());
  }
}

TEST_F(CompiledList, RepeatedEntriesChangeNothing) {
  // is_maximized (three entries) answers like minimize (one entry).
  const auto three = list_->check(call("plugin:window|is_maximized"));
  const auto one = list_->check(call("plugin:window|minimize"));
  ASSERT_TRUE(std::holds_alternative<Grant>(three) && std::holds_alternative<Grant>(one));
  EXPECT_TRUE(std::get<Grant>(three).command_scopes.empty());
  EXPECT_TRUE(std::get<Grant>(three).plugin_scope.allow.empty());
  // Both must carry the same number of command scopes, which the lines above show is zero.
  EXPECT_EQ(std::get<Grant>(one).command_scopes.size(), std::get<Grant>(three).command_scopes.size());
  EXPECT_EQ(refusal_of(list_->check(call("plugin:window|is_maximized", "other"))),
            "Command plugin:window|is_maximized not allowed by ACL");
}

TEST_F(CompiledList, HandsTheScopesToThePlugin) {
  // Each fetch command carries exactly one command scope that allows only https URLs and denies
  // nothing.
  const nlohmann::json https = {{"url", "https://*"}};
  for (std::string_view cmd : {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}) {
    const auto d = list_->check(call("plugin:http|" + std::string(cmd)));
    ASSERT_TRUE(std::holds_alternative<Grant>(d)) << cmd;
    const auto& g = std::get<Grant>(d);
    ASSERT_EQ(g.command_scopes.size(), 1u) << cmd;
    EXPECT_EQ(g.command_scopes[0].allow, std::vector<nlohmann::json>{https});
    EXPECT_TRUE(g.command_scopes[0].deny.empty());
  }
  std::vector<std::uint64_t> numbers;
  for (const auto& [key, entries] : list_->allowed())
    for (const auto& e : entries)
      if (e.scope) numbers.push_back(*e.scope);
  std::sort(numbers.begin(), numbers.end());
  // Only four entries in the whole list carry a command scope, and their numbers are 1 to 4 with
  // none repeated.
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(list_->allowed().at("plugin:http|fetch_send")[0].scope, 4u);

  // Plugin scopes follow the plugin name, so any granted fs command would see this same scope.
  const auto fs = std::get<Grant>(list_->check(call("plugin:fs|write_file"))).plugin_scope;
  EXPECT_EQ(fs.allow, (std::vector<nlohmann::json>{{{"path", "$DOWNLOAD"}}, {{"path", "$DOWNLOAD/*"}}}));
  EXPECT_TRUE(fs.deny.empty());
  const auto opener = std::get<Grant>(list_->check(call("plugin:opener|open_url"))).plugin_scope;
  EXPECT_EQ(opener.allow, (std::vector<nlohmann::json>{{{"url", "mailto:*"}},
                                                       {{"url", "tel:*"}},
                                                       {{"url", "http://*"}},
                                                       {{"url", "https://*"}}}));
  // store has no plugin scope, so its grant holds the default empty one.
  EXPECT_TRUE(std::get<Grant>(list_->check(call("plugin:store|get"))).plugin_scope.allow.empty());
}

TEST(Admission, DeniedTableAndRemoteOriginsOfAListBuiltFromData) {
  // Entries admit windows "w-*" or webview "pane" from remote https pages on example.org
  // subdomains. "b" is both granted and denied.
  const auto list = CapabilityList::from_json(nlohmann::json::parse(R"({
    "entry": {"windows": ["w-*"], "webviews": ["pane"], "origin": {"remote": ["https://*.example.org/*"]}},
    "grant_sets": [{"name": "x", "grants": {"p": ["a", "b"]}}],
    "denied": {"p": ["b"]},
    "command_scopes": {}, "plugin_scopes": {}
  })"));
  auto remote = [](std::string_view cmd, std::string_view window, std::string_view webview, std::string_view url) {
    return Call{cmd, window, webview, false, url};
  };
  // The window label alone is enough here, while the next case passes on the webview label alone.
  EXPECT_TRUE(std::holds_alternative<Grant>(list->check(remote("plugin:p|a", "w-1", "x", "https://a.example.org/x"))));
  EXPECT_TRUE(std::holds_alternative<Grant>(list->check(remote("plugin:p|a", "x", "pane", "https://a.example.org/"))));
  // Neither label matches, so the call is refused even though the URL does.
  EXPECT_FALSE(std::holds_alternative<Grant>(list->check(remote("plugin:p|a", "x", "y", "https://a.example.org/"))));
  EXPECT_FALSE(std::holds_alternative<Grant>(list->check(remote("plugin:p|a", "w-1", "x", "https://example.com/"))));
  // A remote-only entry refuses a local call.
  EXPECT_FALSE(std::holds_alternative<Grant>(list->check(Call{"plugin:p|a", "w-1", "x", true, "app://localhost/"})));
  // The denied entry wins over the allowed one.
  EXPECT_EQ(refusal_of(list->check(remote("plugin:p|b", "w-1", "x", "https://a.example.org/x"))),
            "Command plugin:p|b not allowed by ACL");
  // Missing required keys raise a JSON exception, which from_json rewraps as std::runtime_error.
  EXPECT_THROW(CapabilityList::from_json(nlohmann::json::parse(R"({"entry": {}})")), std::runtime_error);
}

TEST(SplitCommand, SplitsPluginKeysAtTheFirstBar) {
  struct Case {
    std::string_view in;
    bool plugin;
    std::string name, command;
  };
  // These cases show that the split happens at the first bar, that an empty plugin or command part
  // is allowed, and that "plugins:" is not the prefix.
  for (const auto& c : std::vector<Case>{{"plugin:fs|write_file", true, "fs", "write_file"},
                                         {"plugin:fs", true, "fs", ""},
                                         {"plugin:|x", true, "", "x"},
                                         {"plugin:a|b|c", true, "a", "b|c"},
                                         {"plugin:", true, "", ""},
                                         {"toggle_main_window", false, "", "toggle_main_window"},
                                         {"plugins:fs|x", false, "", "plugins:fs|x"},
                                         {"", false, "", ""}}) {
    const auto k = split_command(c.in);
    EXPECT_EQ(k.is_plugin, c.plugin) << c.in;
    EXPECT_EQ(k.plugin, c.name) << c.in;
    EXPECT_EQ(k.command, c.command) << c.in;
  }
}

TEST(Glob, MatchesLikeShellPatterns) {
  struct Case {
    std::string_view pattern, text;
    bool match;
    char sep = '\0';
  };
  for (const auto& c : std::vector<Case>{
           {"main", "main", true},         {"main", "main2", false},        {"main", "Main", false},
           {"*", "", true},                {"w-*", "w-", true},              {"w-?", "w-12", false},
           {"[a-c]x", "bx", true},         {"[!a-c]x", "bx", false},         {"[]]", "]", true},
           {"a\\*", "a*", true},           {"a\\*", "ab", false},            {"[abc", "[abc", true},
           {"https://*", "https://h/p?q", true}, {"https://*", "http://h", false},
           {"/d/*", "/d/x", true, '/'},     {"/d/*", "/d/x/y", false, '/'},   {"/d/*", "/d/", true, '/'},
           {"/d/?", "/d//", false, '/'},   {"*a*b", "xaxxb", true},          {"*a*b", "xaxxbc", false},
       }) {
    EXPECT_EQ(Glob(c.pattern, {c.sep}).matches(c.text), c.match) << c.pattern << " ~ " << c.text;
  }
  // Escaping makes every metacharacter literal, so the pattern matches its own text and nothing
  // else.
  EXPECT_TRUE(Glob(Glob::escape("/tmp/[x]*?")).matches("/tmp/[x]*?"));
  EXPECT_FALSE(Glob(Glob::escape("/tmp/[x]*?")).matches("/tmp/x-ab"));
}

}  // namespace
}  // namespace desktop::acl
