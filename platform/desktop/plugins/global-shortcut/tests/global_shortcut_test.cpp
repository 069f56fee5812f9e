/*
 * Checks accelerator parsing without a display, and under an X server drives the plug-in end to
 * end. Commands go through invoke, keys are injected with XTest, and messages land in sent_
 * through a recording sender. The fixture skips when GTK cannot open an X11 display and runs
 * main-thread work inline. TearDown clears all registrations so grabs do not carry over between
 * tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "global-shortcut.h"

// X headers last: their macros clash with the test framework.
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

using namespace desktop::plugins;
using global_shortcut::Accelerator;
using global_shortcut::parse_accelerator;

namespace {

struct AcceleratorCase {
  const char* text;
  std::uint8_t modifiers;
  std::uint32_t keysym;
};

TEST(AcceleratorParsing, ReadsModifiersAndKeys) {
  using namespace global_shortcut;
  // The cases cover aliases (cmd, meta, win and command all give Super; CommandOrControl gives
  // Control), spaces and case, key names such as keyA, digit5 and num5, and repeated modifiers,
  // which count once.
  const AcceleratorCase cases[] = {
      {"cmd+esc", Super, XK_Escape},
      {"CommandOrControl+Shift+I", Control | Shift, XK_i},
      {"cmdorctrl+shift+u", Control | Shift, XK_u},
      {" Super + Escape ", Super, XK_Escape},
      {"meta+win+command+k", Super, XK_k},
      {"ctrl+alt+Delete", Control | Alt, XK_Delete},
      {"Option+Control+keyA", Alt | Control, XK_a},
      {"shift+F12", Shift, XK_F12},
      {"f24", 0, XK_F24},
      {"ctrl+digit5", Control, XK_5},
      {"ctrl+num5", Control, XK_KP_5},
      {"alt+numpadadd", Alt, XK_KP_Add},
      {"ctrl+ArrowUp", Control, XK_Up},
      {"ctrl+/", Control, XK_slash},
      {"ctrl+`", Control, XK_grave},
      {"MediaPlayPause", 0, XF86XK_AudioPlay},
      {"cmdorcontrol+commandorctrl+Enter", Control, XK_Return},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    const auto& acc = std::get<Accelerator>(parsed);
    EXPECT_EQ(acc.modifiers, c.modifiers) << c.text;
    EXPECT_EQ(acc.keysym, c.keysym) << c.text;
  }
  // Spelling and order do not make a different shortcut.
  EXPECT_EQ(std::get<Accelerator>(parse_accelerator("cmd+esc")).canonical,
            std::get<Accelerator>(parse_accelerator("super+Escape")).canonical);
  // A different modifier must give a different canonical form.
  EXPECT_NE(std::get<Accelerator>(parse_accelerator("cmd+esc")).canonical,
            std::get<Accelerator>(parse_accelerator("ctrl+esc")).canonical);
  EXPECT_EQ(std::get<Accelerator>(parse_accelerator("shift+ctrl+i")).canonical,
            std::get<Accelerator>(parse_accelerator("CmdOrCtrl+Shift+I")).canonical);
}

TEST(AcceleratorParsing, RejectsMalformedTextsNamingThem) {
  const char* bad[] = {"", "ctrl+", "+a", "ctrl++a", "a+ctrl", "a+b", "ctrl+shift", "ctrl+foo", "hyper+a"};
  for (const char* text : bad) {
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_NE(parsed.error().find("\"" + std::string(text) + "\""), std::string::npos) << parsed.error();
  }
}

// Needs an X display (xvfb-run).
class GlobalShortcutX11 : public ::testing::Test {
 protected:
  // Skipping leaves plugin_ null, which TearDown checks.
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr) || !GDK_IS_X11_DISPLAY(gdk_display_get_default()))
      GTEST_SKIP() << "no X11 display";
    plugin_ = make_global_shortcut();
    ASSERT_TRUE(global_shortcut::attach(*plugin_));
    dpy_ = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  }
  void TearDown() override {
    if (plugin_) call("unregister_all", nlohmann::json::object());
  }

  // Each call builds a fresh context. The sender appends to sent_ and the main-thread runner calls
  // fn at once, so on_main completes inside invoke.
  desktop::CommandResult call(std::string_view cmd, const nlohmann::json& args) {
    desktop::InvokeContext ctx{grant_, "main", paths_,
                               [this](std::uint64_t id, const nlohmann::json& m) { sent_.push_back({id, m}); },
                               [](const std::function<void()>& fn) { fn(); },
                               [](std::string_view, const nlohmann::json&) {}};
    auto r = plugin_->invoke(cmd, args, ctx);
    EXPECT_TRUE(r.has_value()) << cmd;
    // A missing result becomes a Failure so that a later std::get on the json alternative fails
    // visibly.
    return r.value_or(desktop::Failure{"unknown command"});
  }

  // Events are only queued here; pump's XFlush sends them to the server.
  void key(KeySym sym, bool down) { XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), down, CurrentTime); }

  // Runs the main loop until n messages arrived or a second passed.
  void pump(size_t n) {
    // Flushing first sends the queued fake keys. The one-second limit bounds the wait. The extra
    // iterations let an unexpected further message arrive so the size checks see it.
    XFlush(dpy_);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (sent_.size() < n && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);  // and nothing more arrives
  }

  desktop::acl::Grant grant_;
  desktop::AppPaths paths_;
  desktop::PluginPtr plugin_;
  Display* dpy_ = nullptr;
  std::vector<std::pair<std::uint64_t, nlohmann::json>> sent_;
};

// Not "cmd+esc" itself: a real shell under the same display may hold that one.
TEST_F(GlobalShortcutX11, PressAndReleaseArriveOnTheChannel) {
  // is_registered with a different spelling and order still answers true, because the lookup is by
  // canonical form.
  auto r = call("register", {{"shortcuts", {"cmd+shift+f12"}}, {"handler", {{"__channel", 7}}}});
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(r)) << std::get<desktop::Failure>(r).message;
  EXPECT_EQ(std::get<nlohmann::json>(call("is_registered", {{"shortcut", "Shift+Super+F12"}})), true);

  // Modifiers go down first and come up after F12, so both F12 events carry Super and Shift and
  // exactly two messages are expected.
  auto press = [&] {
    key(XK_Super_L, true);
    key(XK_Shift_L, true);
    key(XK_F12, true);
    key(XK_F12, false);
    key(XK_Shift_L, false);
    key(XK_Super_L, false);
  };
  press();
  pump(2);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].first, 7u);
  EXPECT_EQ(sent_[0].second["shortcut"], "cmd+shift+f12");
  EXPECT_EQ(sent_[0].second["state"], "Pressed");
  EXPECT_EQ(sent_[1].second["state"], "Released");
  EXPECT_EQ(sent_[0].second["id"], sent_[1].second["id"]);

  // The key with other modifiers, and the shortcut after unregister_all, reach nobody.
  sent_.clear();
  // Shift+F12 matches no grabbed combination, so nothing reaches the channel.
  key(XK_Shift_L, true);
  key(XK_F12, true);
  key(XK_F12, false);
  key(XK_Shift_L, false);
  pump(1);
  EXPECT_TRUE(sent_.empty());
  call("unregister_all", nlohmann::json::object());
  EXPECT_EQ(std::get<nlohmann::json>(call("is_registered", {{"shortcut", "cmd+shift+f12"}})), false);
  // After unregister_all the keys are ungrabbed and the same sequence sends nothing.
  press();
  pump(1);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(GlobalShortcutX11, PressWithNumLockOnStillMatches) {
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(
      call("register", {{"shortcuts", {"ctrl+shift+f5"}}, {"handler", {{"__channel", 1}}}})));
  // The first tap toggles Num Lock and the last tap restores it. The press still matches because a
  // Num Lock variant is grabbed and the filter masks that bit out.
  key(XK_Num_Lock, true);
  key(XK_Num_Lock, false);
  key(XK_Control_L, true);
  key(XK_Shift_L, true);
  key(XK_F5, true);
  key(XK_F5, false);
  key(XK_Shift_L, false);
  key(XK_Control_L, false);
  key(XK_Num_Lock, true);
  key(XK_Num_Lock, false);
  pump(2);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].second["state"], "Pressed");
}

TEST_F(GlobalShortcutX11, ShortcutHeldByAnotherProgramFailsNamingIt) {
  // A second X connection acts as another program and grabs Ctrl+Shift+F7 with no lock bits, so
  // the plug-in's grab of that exact combination gets BadAccess.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeyCode f7 = XKeysymToKeycode(other, XK_F7);
  XGrabKey(other, f7, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  // ctrl+f8 is grabbed first, so the failure on the second shortcut must undo it.
  auto r = call("register", {{"shortcuts", {"ctrl+f8", "Ctrl+Shift+F7"}}, {"handler", {{"__channel", 2}}}});
  ASSERT_TRUE(std::holds_alternative<desktop::Failure>(r));
  const auto& text = std::get<desktop::Failure>(r).message;
  EXPECT_NE(text.find("\"Ctrl+Shift+F7\""), std::string::npos) << text;
  EXPECT_NE(text.find("another program"), std::string::npos) << text;
  // Nothing of the failed call stays registered.
  EXPECT_EQ(std::get<nlohmann::json>(call("is_registered", {{"shortcut", "ctrl+f8"}})), false);

  // Closing that connection releases its grab, so the same shortcut can then be registered.
  XCloseDisplay(other);
  EXPECT_TRUE(std::holds_alternative<nlohmann::json>(
      call("register", {{"shortcuts", {"ctrl+shift+f7"}}, {"handler", {{"__channel", 2}}}})));
}

TEST_F(GlobalShortcutX11, RegisterRefusesBadInput) {
  // Registering alt+f9 twice must fail the second time; TearDown releases the first.
  auto twice = [&] { return call("register", {{"shortcuts", {"alt+f9"}}, {"handler", {{"__channel", 3}}}}); };
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(twice()));
  auto again = twice();
  ASSERT_TRUE(std::holds_alternative<desktop::Failure>(again));
  EXPECT_NE(std::get<desktop::Failure>(again).message.find("already registered"), std::string::npos);
  // A missing handler, and a key name that does not parse, each give a failure.
  EXPECT_TRUE(std::holds_alternative<desktop::Failure>(call("register", {{"shortcuts", {"alt+f10"}}})));
  EXPECT_TRUE(std::holds_alternative<desktop::Failure>(
      call("register", {{"shortcuts", {"alt+nokey"}}, {"handler", {{"__channel", 3}}}})));
}

}  // namespace
