// The menu module without windows: a model of items and the GTK menus built from it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/plugin.h"
#include "desktop/resources.h"
#include "desktop/result.h"
#include "internal.h"

using nlohmann::json;

namespace {

// ok tells a result from a failure. value holds either the command's JSON or the failure's
// message.
struct Answer {
  bool ok = false;
  json value;
};

}  // namespace

// Tests are skipped when GTK cannot open a display.
struct MenuFixture : ::testing::Test {
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    module = desktop::detail::make_menu_module(nullptr);
  }
  desktop::PluginPtr module;
  desktop::AppPaths paths;
  desktop::acl::Grant grant;
  // Every (channel, message) pair the module emits, in order.
  std::vector<std::pair<std::uint64_t, json>> sent;

  // The context carries the grant, the window label "main", the paths, an emitter that records
  // into sent, and a runner that calls its function at once on this thread. So effects are in
  // place when call() returns.
  desktop::InvokeContext ctx() {
    return {grant, "main", paths, [this](std::uint64_t ch, const json& m) { sent.emplace_back(ch, m); },
            [](const std::function<void()>& fn) { fn(); }, {}};
  }
  // Maps the three outcomes. nullopt means the module does not know the command. A Failure gives
  // its message. Anything else is the JSON value.
  Answer call(const std::string& cmd, const json& args) {
    auto r = desktop::invoke_command(*module, cmd, args, ctx());
    if (!r) return {false, "unknown command"};
    if (auto* f = std::get_if<desktop::Failure>(&*r)) return {false, f->message};
    return {true, std::get<json>(*r)};
  }
  // The handler's __channel is what clicks are sent on. The item made with channel 2 later emits
  // {2, "open"}.
  json make(const std::string& kind, json options, std::uint64_t channel) {
    auto a = call("new", {{"kind", kind}, {"options", std::move(options)}, {"handler", {{"__channel", channel}}}});
    EXPECT_TRUE(a.ok) << a.value;
    return a.value;  // [rid, id]
  }
  // The [rid, kind] pair that append, insert and remove take for an item.
  static json ref(const json& made, const char* kind) { return json::array({made[0], kind}); }
  // The returned list is freed here, but the widgets in it are not referenced, so they stay valid
  // only while the shell holds them.
  static std::vector<GtkWidget*> children(GtkWidget* shell) {
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
  }
  // Reads the GtkLabel kept under "desktop-label" object data; returns an empty string when there
  // is none.
  static std::string label(GtkWidget* item) {
    auto* l = GTK_LABEL(g_object_get_data(G_OBJECT(item), "desktop-label"));
    return l ? gtk_label_get_text(l) : "";
  }
};

// Inserting the separator at position 1 gives the order Open, separator, More. items lists each
// entry as [rid, id, kind].
TEST_F(MenuFixture, ItemsClicksAndChangesReachTheShownMenu) {
  auto menu = make("Menu", json::object(), 1);
  auto open = make("MenuItem", {{"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}}, 2);
  auto wrap = make("Check", {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}}, 3);
  auto sep = make("Predefined", {{"item", "Separator"}}, 4);
  auto more = make("Submenu", {{"text", "More"}, {"items", json::array({ref(wrap, "Check")})}}, 5);
  ASSERT_TRUE(call("append", {{"rid", menu[0]}, {"items", json::array({ref(open, "MenuItem"), ref(more, "Submenu")})}}).ok);
  ASSERT_TRUE(call("insert", {{"rid", menu[0]}, {"items", json::array({ref(sep, "Predefined")})}, {"position", 1}}).ok);
  EXPECT_EQ(call("items", {{"rid", menu[0]}}).value,
            json::array({json::array({open[0], "open", "MenuItem"}), json::array({sep[0], sep[1], "Predefined"}),
                         json::array({more[0], more[1], "Submenu"})}));
  EXPECT_EQ(call("get", {{"rid", menu[0]}, {"id", "open"}}).value, json::array({open[0], "open", "MenuItem"}));

  // The popup shell comes back floating. ref_sink takes ownership so it survives until the unref
  // below.
  GtkWidget* shell = desktop::detail::menu_popup_shell(menu[0].get<std::uint64_t>());
  ASSERT_NE(shell, nullptr);
  g_object_ref_sink(shell);
  auto items = children(shell);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(label(items[0]), "Open");
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[1]));
  GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[2]));
  ASSERT_NE(sub, nullptr);
  GtkWidget* wrap_item = children(sub).at(0);
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(wrap_item)));

  // A click sends the item's id on its own channel; a check item flips first.
  gtk_menu_item_activate(GTK_MENU_ITEM(items[0]));
  // wrap was made checked, so one activation leaves it unchecked. is_checked then answers false.
  gtk_menu_item_activate(GTK_MENU_ITEM(wrap_item));
  EXPECT_EQ(sent, (std::vector<std::pair<std::uint64_t, json>>{{2, "open"}, {3, "wrap"}}));
  EXPECT_EQ(call("is_checked", {{"rid", wrap[0]}}).value, false);

  // Changes from the page show in the menu already built, without a click of their own.
  ASSERT_TRUE(call("set_text", {{"rid", open[0]}, {"text", "Open…"}}).ok);
  // Setters emit nothing, which is why sent stays at two entries.
  ASSERT_TRUE(call("set_enabled", {{"rid", open[0]}, {"enabled", false}}).ok);
  ASSERT_TRUE(call("set_checked", {{"rid", wrap[0]}, {"checked", true}}).ok);
  EXPECT_EQ(label(items[0]), "Open…");
  EXPECT_FALSE(gtk_widget_get_sensitive(items[0]));
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(wrap_item)));
  EXPECT_EQ(sent.size(), 2u);

  // Removing rebuilds the shown menu.
  EXPECT_EQ(call("remove_at", {{"rid", menu[0]}, {"position", 0}}).value, json::array({open[0], "open", "MenuItem"}));
  EXPECT_EQ(call("remove_at", {{"rid", menu[0]}, {"position", 5}}).value, nullptr);
  ASSERT_TRUE(call("remove", {{"rid", menu[0]}, {"item", ref(sep, "Predefined")}}).ok);
  // The shell's children are read again, because removal rebuilt them. Only More is left after
  // Open and the separator are gone.
  items = children(shell);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(label(items[0]), "More");
  g_object_unref(shell);

  // A closed id is gone for every command.
  EXPECT_TRUE(desktop::resources().close(open[0].get<std::uint64_t>()));
  EXPECT_FALSE(desktop::resources().close(open[0].get<std::uint64_t>()));
  EXPECT_FALSE(call("text", {{"rid", open[0]}}).ok);
}

TEST_F(MenuFixture, RefusesWhatAMenuCannotBe) {
  auto menu = make("Menu", json::object(), 1);
  auto sub = make("Submenu", {{"text", "Sub"}}, 2);
  auto item = make("MenuItem", {{"text", "Item"}}, 3);
  ASSERT_TRUE(call("append", {{"rid", menu[0]}, {"items", json::array({ref(sub, "Submenu")})}}).ok);
  // A registry id that holds an Image, not a menu item. set_text reports it as closed or never
  // created.
  const std::uint64_t image = desktop::resources().allocate(std::make_shared<const desktop::Image>());
  auto gone = [](std::uint64_t rid) { return "the menu item " + std::to_string(rid) + " is closed or was never created"; };
  struct Case {
    std::string cmd;
    json args;
    std::string error;
  };
  // Each case must fail with exactly this message.
  const Case cases[] = {
      {"append", {{"rid", sub[0]}, {"items", json::array({ref(sub, "Submenu")})}}, "a submenu cannot contain itself"},
      {"append", {{"rid", sub[0]}, {"items", json::array({ref(menu, "Menu")})}}, "a Menu cannot be an item; use a Submenu"},
      {"append", {{"rid", item[0]}, {"items", json::array({ref(sub, "Submenu")})}}, "only a Menu or a Submenu holds items"},
      {"insert", {{"rid", menu[0]}, {"items", json::array({ref(item, "MenuItem")})}, {"position", 9}},
       "position 9 is past the end of the menu"},
      {"is_checked", {{"rid", item[0]}}, "only a CheckMenuItem is checked"},
      {"set_accelerator", {{"rid", item[0]}, {"accelerator", "Ctrl+Nope+"}}, "invalid accelerator \"Ctrl+Nope+\""},
      {"new", {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}}, "unknown predefined menu item \"Teleport\""},
      {"new", {{"kind", "Widget"}}, "unknown menu kind \"Widget\""},
      {"set_as_window_menu", {{"rid", menu[0]}}, "window not found"},
      {"set_text", {{"rid", image}, {"text", "Not a menu item"}}, gone(image)},
      {"new", {{"kind", "MenuItem"}, {"handler", {{"__channel", "one"}}}},
       "invalid args for command new: type must be number, but is string"},
  };
  for (const auto& c : cases) {
    auto a = call(c.cmd, c.args);
    EXPECT_FALSE(a.ok) << c.cmd << " " << c.args;
    EXPECT_EQ(a.value, c.error) << c.cmd << " " << c.args;
  }
  // The designations only macOS has are accepted and change nothing.
  EXPECT_TRUE(call("set_as_help_menu_for_nsapp", {{"rid", sub[0]}}).ok);
  // The default menu: File, Edit, View, Window, Help.
  auto def = call("create_default", json::object()).value;
  std::vector<std::string> texts;
  for (const auto& i : call("items", {{"rid", def[0]}}).value) texts.push_back(call("text", {{"rid", i[0]}}).value);
  EXPECT_EQ(texts, (std::vector<std::string>{"_File", "_Edit", "_View", "_Window", "_Help"}));
}

TEST_F(MenuFixture, AcceleratorsOfAWindowMenuBarActivateTheirItems) {
  auto menu = make("Menu", json::object(), 1);
  auto save = make("MenuItem", {{"id", "save"}, {"text", "Save"}, {"accelerator", "CmdOrCtrl+S"}}, 2);
  auto file = make("Submenu", {{"text", "File"}, {"items", json::array({ref(save, "MenuItem")})}}, 3);
  ASSERT_TRUE(call("append", {{"rid", menu[0]}, {"items", json::array({ref(file, "Submenu")})}}).ok);

  // The accel group is attached to the window so the menu bar can register its items' accelerators
  // in it.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkAccelGroup* group = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window), group);
  gtk_container_add(GTK_CONTAINER(window), desktop::detail::menu_bar_shell(menu[0].get<std::uint64_t>(), group));
  gtk_widget_show_all(window);
  // Pumps GTK events up to 200 times with 10 ms pauses, about 2 s, until the window is mapped.
  for (int i = 0; i < 200 && !gtk_widget_get_mapped(window); ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(10000);
  }
  ASSERT_TRUE(gtk_widget_get_mapped(window));
  // Activates the window's accel groups directly, without synthetic key events. It returns whether
  // an accelerator took the key.
  auto press = [&](guint key, GdkModifierType mods) {
    return bool(gtk_accel_groups_activate(G_OBJECT(window), key, mods));
  };

  EXPECT_TRUE(press(GDK_KEY_s, GDK_CONTROL_MASK));
  EXPECT_EQ(sent, (std::vector<std::pair<std::uint64_t, json>>{{2, "save"}}));
  // A changed accelerator takes the old one's place; a disabled item takes no key.
  ASSERT_TRUE(call("set_accelerator", {{"rid", save[0]}, {"accelerator", "Ctrl+Shift+S"}}).ok);
  // Ctrl+S is no longer bound once the accelerator becomes Ctrl+Shift+S.
  EXPECT_FALSE(press(GDK_KEY_s, GDK_CONTROL_MASK));
  EXPECT_TRUE(press(GDK_KEY_s, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  ASSERT_TRUE(call("set_enabled", {{"rid", save[0]}, {"enabled", false}}).ok);
  EXPECT_FALSE(press(GDK_KEY_s, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  // Only the Ctrl+S press and the Ctrl+Shift+S press sent messages.
  EXPECT_EQ(sent.size(), 2u);
  gtk_widget_destroy(window);
  // Drops the test's own reference from gtk_accel_group_new after the window has gone.
  g_object_unref(group);
}
