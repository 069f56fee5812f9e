#include <gtest/gtest.h>

#include <typeinfo>

#include <map>

#include "desktop/acl.h"
#include "plugins.h"
#include "shell.h"

using nlohmann::json;
namespace lib = quendelworth_notes_lib;

namespace {

// The failure text of an operation, or nothing when it succeeded.
std::optional<std::string> failure_of(const desktop::Result<void>& r) {
  if (r.ok()) return std::nullopt;
  return r.error();
}

// A window whose state the test sets, recording the operations it receives.
class FakeWindow final : public desktop::Window {
 public:
  bool visible = false, focused = false;
  std::optional<std::string> visible_error, focused_error, show_error, hide_error, focus_error;
  std::vector<std::string> ops;

  const std::string& label() const override { return label_; }
  bool exists() const override { return true; }
  desktop::Result<bool> is_visible() override { return answer(visible, visible_error); }
  desktop::Result<bool> is_focused() override { return answer(focused, focused_error); }
  desktop::Result<bool> is_maximized() override { return {}; }
  desktop::Result<bool> is_minimized() override { return {}; }
  desktop::Result<bool> is_fullscreen() override { return {}; }
  desktop::Result<std::string> title() override { return {}; }
  desktop::Result<desktop::WindowGeometry> outer_geometry() override { return {}; }
  desktop::Result<desktop::WindowGeometry> inner_geometry() override { return {}; }
  desktop::Result<double> scale_factor() override { return 1.0; }
  desktop::Result<void> show() override {
    ops.push_back("show");
    if (!show_error) visible = true;
    return done(show_error);
  }
  desktop::Result<void> hide() override {
    ops.push_back("hide");
    if (!hide_error) visible = focused = false;
    return done(hide_error);
  }
  desktop::Result<void> set_focus() override {
    ops.push_back("focus");
    if (!focus_error) focused = visible = true;
    return done(focus_error);
  }
  desktop::Result<void> center() override { return {}; }
  desktop::Result<void> minimize() override { return {}; }
  desktop::Result<void> maximize() override { return {}; }
  desktop::Result<void> unmaximize() override { return {}; }
  desktop::Result<void> toggle_maximize() override { return {}; }
  desktop::Result<void> set_size(double, double) override { return {}; }
  desktop::Result<void> set_position(double, double) override { return {}; }
  desktop::Result<void> start_dragging() override { return {}; }
  desktop::Result<void> close() override { return {}; }
  desktop::Result<void> destroy() override { return {}; }
  void* gtk_window() const override { return nullptr; }
  void* web_view() const override { return nullptr; }
  void* overlay() const override { return nullptr; }

  explicit FakeWindow(std::string label = "main") : label_(std::move(label)) {}

 private:
  static desktop::Result<bool> answer(bool value, const std::optional<std::string>& error) {
    if (error) return desktop::Failure{*error};
    return value;
  }
  static desktop::Result<void> done(const std::optional<std::string>& error) {
    if (error) return desktop::Failure{*error};
    return {};
  }
  std::string label_;
};

class FakeApp final : public desktop::App {
 public:
  std::shared_ptr<FakeWindow> main = std::make_shared<FakeWindow>();
  bool has_main = true;

  const desktop::Config& config() const override { return config_; }
  const desktop::PackageInfo& package_info() const override { return info_; }
  const desktop::Icon& default_window_icon() const override { return icon_; }
  const desktop::AppPaths& paths() const override { return paths_; }
  const desktop::AssetProvider& assets() const override { std::abort(); }
  desktop::WindowPtr get_window(std::string_view label) override {
    return label == "main" && has_main ? main : nullptr;
  }
  std::vector<desktop::WindowPtr> windows() override { return {}; }
  void run_on_main(const std::function<void()>& fn) override { fn(); }
  void emit(std::string_view, const json&) override {}
  void emit_to(std::string_view, std::string_view, const json&) override {}
  void send_run_event(desktop::RunEvent) override {}
  [[noreturn]] void exit(int) override { std::abort(); }
  [[noreturn]] void run(desktop::RunEventHandler) override { std::abort(); }

 private:
  desktop::Config config_;
  desktop::PackageInfo info_;
  desktop::Icon icon_;
  desktop::AppPaths paths_;
};

enum class State { Hidden, VisibleUnfocused, VisibleFocused };

void set(FakeWindow& w, State s) {
  w.visible = s != State::Hidden;
  w.focused = s == State::VisibleFocused;
}
State state(const FakeWindow& w) {
  if (!w.visible) return State::Hidden;
  return w.focused ? State::VisibleFocused : State::VisibleUnfocused;
}

TEST(CoreCommands, ToggleFollowsTheThreeStates) {
  struct Case {
    State from;
    State after_toggle;
    State after_reopen;  // dock icon / second launch
  };
  const Case cases[] = {
      {State::Hidden, State::VisibleFocused, State::VisibleFocused},
      {State::VisibleUnfocused, State::VisibleFocused, State::VisibleFocused},
      {State::VisibleFocused, State::Hidden, State::VisibleFocused},
  };
  for (const auto& c : cases) {
    FakeApp app;
    set(*app.main, c.from);
    EXPECT_EQ(failure_of(lib::core_commands::toggle_main_window(app)), std::nullopt);
    EXPECT_EQ(state(*app.main), c.after_toggle) << int(c.from);

    set(*app.main, c.from);
    lib::run_event_handler(app, desktop::RunEvent::Reopen);
    EXPECT_EQ(state(*app.main), c.after_reopen) << int(c.from);

    set(*app.main, c.from);
    lib::second_instance(&app);
    EXPECT_EQ(state(*app.main), c.after_reopen) << int(c.from);
  }
}

TEST(CoreCommands, TwoTogglesFromFocusedHideThenShowAndFocus) {
  FakeApp app;
  set(*app.main, State::VisibleFocused);
  lib::core_commands::toggle_main_window(app);
  lib::core_commands::toggle_main_window(app);
  EXPECT_EQ(state(*app.main), State::VisibleFocused);
  EXPECT_EQ(app.main->ops, (std::vector<std::string>{"hide", "show", "focus"}));
}

TEST(CoreCommands, Failures) {
  FakeApp gone;
  gone.has_main = false;
  for (auto fn : {lib::core_commands::show_main_window, lib::core_commands::hide_main_window,
                  lib::core_commands::toggle_main_window}) {
    EXPECT_EQ(failure_of(fn(gone)), "Couldn't find main window");
  }
  lib::second_instance(&gone);  // nothing to do, no failure

  FakeApp app;
  app.main->visible_error = "visibility unknown";
  EXPECT_EQ(failure_of(lib::core_commands::toggle_main_window(app)), "visibility unknown");
  EXPECT_TRUE(app.main->ops.empty());

  FakeApp show_fails;
  show_fails.main->show_error = "cannot show";
  EXPECT_EQ(failure_of(lib::core_commands::show_main_window(show_fails)), "cannot show");
  EXPECT_EQ(show_fails.main->ops, (std::vector<std::string>{"show"}));  // the focus is not attempted

  // The second launch never stops at an error: a failed visibility query counts as hidden.
  FakeApp second;
  second.main->visible_error = "visibility unknown";
  second.main->show_error = "cannot show";
  lib::second_instance(&second);
  EXPECT_EQ(second.main->ops, (std::vector<std::string>{"show", "focus"}));
}

TEST(CommandHandler, AnswersOnlyToggle) {
  FakeApp app;
  set(*app.main, State::Hidden);
  auto r = lib::command_handler(app, "toggle_main_window", json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<json>(*r), json(nullptr));
  EXPECT_FALSE(lib::command_handler(app, "show_main_window", json::object()));

  app.has_main = false;
  r = lib::command_handler(app, "toggle_main_window", json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<desktop::Failure>(*r).message, "Couldn't find main window");
}

std::vector<std::string> g_log;
void capture(lib::Level level, std::string_view target, std::string_view message) {
  g_log.push_back(std::string(level == lib::Level::Error ? "error " : "other ") + std::string(target) + " " +
                  std::string(message));
}

TEST(WindowEvents, CloseIsPreventedAndHidesMain) {
  lib::set_log_sink(capture);
  g_log.clear();
  FakeApp app;
  set(*app.main, State::VisibleFocused);
  desktop::WindowEvent close(desktop::WindowEventKind::CloseRequested);
  lib::window_event_handler(app, *app.main, close);
  EXPECT_TRUE(close.close_prevented());
  EXPECT_EQ(state(*app.main), State::Hidden);

  FakeWindow other("other");
  desktop::WindowEvent close_other(desktop::WindowEventKind::CloseRequested);
  lib::window_event_handler(app, other, close_other);
  EXPECT_TRUE(close_other.close_prevented());
  EXPECT_TRUE(other.ops.empty());

  app.main->hide_error = "hide refused";
  set(*app.main, State::VisibleFocused);
  desktop::WindowEvent again(desktop::WindowEventKind::CloseRequested);
  lib::window_event_handler(app, *app.main, again);
  EXPECT_TRUE(again.close_prevented());
  EXPECT_EQ(g_log, (std::vector<std::string>{"error quendelworth_notes_lib Failed to hide window: hide refused"}));

  desktop::WindowEvent focus(desktop::WindowEventKind::Focused);
  lib::window_event_handler(app, *app.main, focus);
  EXPECT_FALSE(focus.close_prevented());
  lib::set_log_sink(nullptr);
}

TEST(Context, ValuesCompiledIn) {
  desktop::Context ctx = lib::generate_context();
  const auto& c = ctx.config;
  EXPECT_EQ(c.product_name, "Notes - quendelworth");
  EXPECT_EQ(c.version, "0.4.78");
  EXPECT_EQ(ctx.package_info.version, (desktop::SemVer{0, 4, 78, "", ""}));
  EXPECT_EQ(ctx.package_info.name, "Notes - quendelworth");
  EXPECT_EQ(ctx.package_info.description, "Notes - quendelworth");
  EXPECT_EQ(ctx.package_info.package_name, "quendelworth-notes");
  ASSERT_EQ(c.app.windows.size(), 1u);
  const auto& w = c.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "/");
  EXPECT_EQ(w.title, "Notes - quendelworth");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_TRUE(w.create && w.center && w.hidden_title && w.visible && w.focus && w.focusable);
  EXPECT_EQ(w.title_bar_style, desktop::TitleBarStyle::Overlay);
  EXPECT_FALSE(w.incognito || w.transparent || w.fullscreen || w.maximized || w.use_https_scheme);
  EXPECT_FALSE(w.x || w.y || w.min_width || w.theme || w.devtools || w.traffic_light_position);
  EXPECT_FALSE(c.app.security.csp || c.app.security.dev_csp);
  EXPECT_TRUE(c.app.security.headers.empty());
  EXPECT_FALSE(c.app.security.asset_protocol_enabled);
  EXPECT_TRUE(c.app.with_global_script);
  ASSERT_TRUE(c.build.dev_url);
  EXPECT_EQ(c.build.dev_url->to_string(), "http://localhost:3003/");
  EXPECT_EQ(c.bundle.icons.size(), 5u);
  EXPECT_EQ(c.plugins.size(), 2u);
  EXPECT_EQ(c.plugins.at("deep-link"), json::parse(R"({"desktop":{"schemes":["quendelnotes"]}})"));
  const json& up = c.plugins.at("updater");
  EXPECT_EQ(up["active"], true);
  ASSERT_EQ(up["endpoints"].size(), 1u);
  EXPECT_TRUE(up["endpoints"][0].get<std::string>().starts_with("https://"));
  EXPECT_TRUE(up["endpoints"][0].get<std::string>().ends_with("/api/update"));
  EXPECT_EQ(up["pubkey"].get<std::string>().size(), 152u);

  ASSERT_EQ(ctx.default_window_icon.rgba.size(), 4096u);
  EXPECT_EQ(ctx.default_window_icon.width, 32u);
  EXPECT_EQ(ctx.default_window_icon.height, 32u);
  // Lent from the program image: the same bytes every time, not a copy.
  EXPECT_EQ(ctx.default_window_icon.rgba.data(), lib::default_window_icon().rgba.data());

  std::vector<std::string_view> names;
  for (const auto& s : ctx.global_scripts) {
    names.push_back(s.name);
    EXPECT_FALSE(s.source.empty()) << s.name;
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"", "deepLink", "dialog", "fs", "globalShortcut", "http", "opener",
                                                  "os", "process", "store", "updater"}));
  for (std::size_t i = 1; i < ctx.global_scripts.size(); ++i) {
    EXPECT_NE(ctx.global_scripts[i].source.find(std::string("\"") + std::string(names[i]) + "\""), std::string_view::npos)
        << names[i] << " attaches its own namespace";
  }
  ASSERT_TRUE(ctx.admission);
  ASSERT_TRUE(ctx.assets);
  EXPECT_TRUE(ctx.assets->get("/index.html"));
}

TEST(Plugins, ElevenInFixedOrder) {
  // single-instance is built first and would hand over to a running instance; give it a
  // private runtime folder so none can be found.
  char dir[] = "/tmp/qw-plugins-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  setenv("XDG_RUNTIME_DIR", dir, 1);
  auto plugins = lib::make_plugins(lib::deep_link_settings(), lib::updater_settings(), {});
  std::vector<std::string_view> names;
  for (const auto& p : plugins) names.push_back(p->name());
  EXPECT_EQ(names, (std::vector<std::string_view>{"single-instance", "fs", "updater", "global-shortcut", "opener",
                                                  "process", "deep-link", "store", "http", "os", "clerk"}));
  // Each is the real service, not the placeholder of the same name that knows no command.
  for (const auto& p : plugins) {
    const auto& plugin = *p;
    EXPECT_EQ(std::string(typeid(plugin).name()).find("Placeholder"), std::string::npos) << p->name();
  }
  // And answers as one: a call with arguments of the wrong shape is refused by the service itself.
  desktop::AppPaths paths;
  const desktop::acl::Grant grant;
  const desktop::InvokeContext ctx{grant, "main", paths, {}, [](const std::function<void()>& f) { f(); }, {}};
  const std::pair<std::size_t, const char*> probes[] = {
      {1, "remove"}, {3, "register"}, {4, "open_url"}, {6, "get_current"}, {7, "get"}, {8, "fetch"},
      {10, "get_client_authorization_header"}};
  for (const auto& [index, command] : probes) {
    EXPECT_TRUE(plugins[index]->invoke(command, nlohmann::json(42), ctx).has_value()) << names[index] << " " << command;
  }
}

}  // namespace

