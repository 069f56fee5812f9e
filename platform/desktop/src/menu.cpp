// The menu module: menus and their items as GTK menus, each object known to the page by a
// resource id. The page's objects are a model; every GTK menu shown for them (a popup, a window's
// menu bar) is built from it and kept in step when the model changes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <exception>

#include "desktop/resources.h"
#include "internal.h"

namespace desktop::detail {

using nlohmann::json;

namespace {

// Kinds that "new" accepts by name. Menu and Submenu hold items; the other four are leaf items.
enum class Kind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

// Any other string, the empty one included, yields nullopt, so "new" can report the unknown kind.
std::optional<Kind> kind_of(std::string_view s) {
  if (s == "Menu") return Kind::Menu;
  if (s == "Submenu") return Kind::Submenu;
  if (s == "MenuItem") return Kind::MenuItem;
  if (s == "Check") return Kind::Check;
  if (s == "Icon") return Kind::Icon;
  if (s == "Predefined") return Kind::Predefined;
  return std::nullopt;
}
// Inverse of kind_of, used in the [rid, id, kind] references given back to the page.
const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Menu: return "Menu";
    case Kind::Submenu: return "Submenu";
    case Kind::MenuItem: return "MenuItem";
    case Kind::Check: return "Check";
    case Kind::Icon: return "Icon";
    case Kind::Predefined: return "Predefined";
  }
  return "";
}

// Model object behind one resource id. It is held through shared pointers by the registry, by the
// items lists of containers and by signal closures on its widgets, so it stays alive while any of
// these still refer to it.
struct Node {
  std::uint64_t rid = 0;
  Kind kind = Kind::MenuItem;
  std::string id, text, accelerator, predefined;
  bool enabled = true, checked = false;
  // Looked up again each time the icon is drawn, so an image that is closed or has zero size just
  // hides the icon.
  std::optional<std::uint64_t> icon;  // image resource id
  std::vector<std::shared_ptr<Node>> items;
  // Where clicks go: the item's action channel.
  std::optional<std::uint64_t> channel;
  // Copied from the invoking context's send_to_channel. A click reaches the page only when both
  // this and channel are set, which is never the case for nodes that create gets no context for,
  // such as those of the default menu.
  std::function<void(std::uint64_t, const json&)> send;
  // Live GTK widgets: menu shells for a Menu, menu items for the others.
  std::vector<GtkWidget*> views;
  // Only Menu and Submenu nodes may hold items; append, remove, items and popup refuse the other
  // kinds.
  bool container() const { return kind == Kind::Menu || kind == Kind::Submenu; }
};
using NodePtr = std::shared_ptr<Node>;

// Set by make_menu_module and possibly null; then Quit and About do nothing, the other predefined
// items find no main window, and the menu-bar commands fail with "window not found".
App* g_app = nullptr;
// Never reset, so automatic ids run "menu-item-1", "menu-item-2", and so on. A number is used up
// even when create later throws.
std::uint64_t g_next_id = 1;  // for the ids of items made without one

// Three shapes name the same item: [5, "Menu"], 5 and {"rid": 5} all resolve rid 5; only the first
// array element matters. Any other shape, or a rid the registry has no Node for, throws a Failure.
NodePtr node_of(const json& ref) {
  std::uint64_t rid = 0;
  if (ref.is_array() && !ref.empty() && ref[0].is_number_unsigned()) rid = ref[0].get<std::uint64_t>();
  else if (ref.is_number_unsigned()) rid = ref.get<std::uint64_t>();
  else if (ref.is_object() && ref.contains("rid") && ref["rid"].is_number_unsigned()) rid = ref["rid"].get<std::uint64_t>();
  else throw Failure{"a menu item must be given as [rid, kind]"};
  auto n = resources().get<Node>(rid);
  if (!n) throw Failure{"the menu item " + std::to_string(rid) + " is closed or was never created"};
  return n;
}

// The [rid, id, kind] triple returned by items, get and remove_at; "new" answers only [rid, id].
json ref_of(const Node& n) { return json::array({n.rid, n.id, kind_name(n.kind)}); }

// "CmdOrCtrl+Shift+N" -> keyval and modifiers.
bool parse_accelerator(const std::string& text, guint& key, GdkModifierType& mods) {
  key = 0;
  mods = GdkModifierType(0);
  std::string_view rest = text;
  // Parts are split on '+', searching from index 1, so a leading '+' belongs to its part. "Ctrl++"
  // gives the parts "Ctrl" and "+", binding Control with the plus key.
  while (!rest.empty()) {
    auto plus = rest.find('+', 1);
    std::string part(rest.substr(0, plus));
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    std::string low = part;
    for (auto& ch : low) ch = char(g_ascii_tolower(ch));
    // "CmdOrCtrl" maps to Control here, while "Cmd" alone maps to Super; "Alt" and "Option" both
    // map to Mod1.
    if (low == "cmdorctrl" || low == "commandorcontrol" || low == "ctrl" || low == "control") {
      mods = GdkModifierType(mods | GDK_CONTROL_MASK);
    } else if (low == "cmd" || low == "command" || low == "super" || low == "meta") {
      mods = GdkModifierType(mods | GDK_SUPER_MASK);
    } else if (low == "shift") {
      mods = GdkModifierType(mods | GDK_SHIFT_MASK);
    } else if (low == "alt" || low == "option") {
      mods = GdkModifierType(mods | GDK_MOD1_MASK);
    } else if (key == 0 && !rest.empty()) {
      return false;  // a key before the modifiers
    } else if (part.size() == 1) {
      // Single characters are lowercased first, so "N" and "n" give the same key; Shift has to be
      // spelled out.
      key = gdk_unicode_to_keyval(gunichar(g_ascii_tolower(part[0])));
    } else {
      // Longer parts go through GDK key names, such as "F5" or "Return". An unknown name gives
      // VoidSymbol, which becomes 0 so the result is false.
      key = gdk_keyval_from_name(part.c_str());
      if (key == GDK_KEY_VoidSymbol) key = 0;
    }
  }
  // Also false for modifiers alone, such as "Ctrl+Shift", and for empty text.
  return key != 0;
}

// Both read object data that build_item sets. Separators have neither widget and only Icon items
// register an image, so either may return null.
GtkWidget* label_of(GtkWidget* item) { return GTK_WIDGET(g_object_get_data(G_OBJECT(item), "desktop-label")); }
GtkWidget* image_of(GtkWidget* item) { return GTK_WIDGET(g_object_get_data(G_OBJECT(item), "desktop-image")); }

// Copies row by row because the pixbuf's rowstride can be wider than width*4, then scales to a
// size-by-size square whatever the aspect ratio. Each row reads width*4 bytes of rgba, so rgba
// must hold width*height*4 bytes. A missing or zero-sized image gives null.
GdkPixbuf* image_pixbuf(std::uint64_t rid, int size) {
  auto img = resources().get<const Image>(rid);
  if (!img || !img->width || !img->height) return nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(img->width), int(img->height));
  int stride = gdk_pixbuf_get_rowstride(pb);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  for (std::uint32_t y = 0; y < img->height; ++y) {
    std::memcpy(px + std::size_t(y) * stride, img->rgba.data() + std::size_t(y) * img->width * 4, img->width * 4);
  }
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pb, size, size, GDK_INTERP_BILINEAR);
  g_object_unref(pb);
  return scaled;
}

// With no pixbuf the image widget is hidden, so clearing the icon or pointing it at a missing
// image leaves no blank gap. The image keeps its own reference, so ours is released.
void apply_icon(GtkWidget* image, const Node& n) {
  GdkPixbuf* pb = nullptr;
  if (n.icon) pb = image_pixbuf(*n.icon, 16);
  gtk_image_set_from_pixbuf(GTK_IMAGE(image), pb);
  gtk_widget_set_visible(image, pb != nullptr);
  if (pb) g_object_unref(pb);
}

// Shells of a window's menu bar carry the window's accelerator group; their items' accelerators
// then work as keys of that window.
GtkAccelGroup* group_of(GtkWidget* w) { return static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(w), "desktop-accel-group")); }
// The group is referenced for as long as the widget lives. A null group stores nothing, so popup
// items have no group and bind_accelerator leaves them unbound; their accelerator is only shown as
// text.
void set_group(GtkWidget* w, GtkAccelGroup* group) {
  if (group) g_object_set_data_full(G_OBJECT(w), "desktop-accel-group", g_object_ref(group), g_object_unref);
}

// The last key and modifiers are kept on the item so that a change first removes the old binding;
// otherwise the item would answer to both the old and the new keys. Key 0 only removes.
void bind_accelerator(GtkWidget* item, guint key, GdkModifierType mods) {
  GtkAccelGroup* group = group_of(item);
  if (!group) return;
  guint old_key = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "desktop-accel-key"));
  guint old_mods = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "desktop-accel-mods"));
  if (old_key) gtk_widget_remove_accelerator(item, group, old_key, GdkModifierType(old_mods));
  if (key) gtk_widget_add_accelerator(item, "activate", group, key, mods, GtkAccelFlags(0));
  g_object_set_data(G_OBJECT(item), "desktop-accel-key", GUINT_TO_POINTER(key));
  g_object_set_data(G_OBJECT(item), "desktop-accel-mods", GUINT_TO_POINTER(guint(mods)));
}

// Puts the node's text, state, accelerator and icon on one of its item widgets.
void refresh(GtkWidget* item, const Node& n) {
  // Sensitivity is set before the label test because separators have no label and return early.
  gtk_widget_set_sensitive(item, n.enabled);
  GtkWidget* label = label_of(item);
  if (!label) return;
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), n.text.c_str());
  guint key = 0;
  GdkModifierType mods{};
  // A text that fails to parse leaves key 0, which clears both the shown keys and the binding.
  // create and set_accelerator refuse such text beforehand.
  if (!n.accelerator.empty()) parse_accelerator(n.accelerator, key, mods);
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
  // Submenu items display the accelerator text but are given no binding.
  if (n.kind != Kind::Submenu) bind_accelerator(item, key, mods);
  if (n.kind == Kind::Check) {
    // gtk_check_menu_item_set_active can emit "activate"; the "desktop-quiet" flag makes the
    // handler ignore that emission, so a change made by the model is neither sent to the page nor
    // echoed to the other views.
    g_object_set_data(G_OBJECT(item), "desktop-quiet", GINT_TO_POINTER(1));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), n.checked);
    g_object_set_data(G_OBJECT(item), "desktop-quiet", nullptr);
  }
  if (GtkWidget* image = image_of(item)) apply_icon(image, n);
}

// Records the widget in the node's views and removes it again on "destroy". This keeps views free
// of dead widgets for refresh and rebuild. The closure owns its own NodePtr copy, deleted when the
// handler is disconnected, so the node is still alive when the destroy callback runs.
void track(GtkWidget* widget, const NodePtr& n) {
  n->views.push_back(widget);
  g_signal_connect_data(
      widget, "destroy",
      G_CALLBACK(+[](GtkWidget* w, gpointer data) {
        auto& views = (*static_cast<NodePtr*>(data))->views;
        std::erase(views, w);
      }),
      new NodePtr(n), [](gpointer data, GClosure*) { delete static_cast<NodePtr*>(data); }, GConnectFlags(0));
}

// fill and build_item call each other through submenus, hence these forward declarations.
void fill(GtkMenuShell* shell, const NodePtr& n);
void activate_predefined(const Node& n);

GtkWidget* build_item(const NodePtr& n, GtkAccelGroup* group) {
  GtkWidget* item;
  // A Separator is a bare separator item with no label, group or activate handler. It is still
  // tracked, so rebuild and destroy keep its node's views correct.
  if (n->kind == Kind::Predefined && n->predefined == "Separator") {
    item = gtk_separator_menu_item_new();
    gtk_widget_show(item);
    track(item, n);
    return item;
  }
  item = n->kind == Kind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* image = gtk_image_new();
  GtkWidget* label = gtk_accel_label_new("");
  gtk_label_set_use_underline(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_hexpand(label, TRUE);
  gtk_container_add(GTK_CONTAINER(box), image);
  gtk_container_add(GTK_CONTAINER(box), label);
  gtk_container_add(GTK_CONTAINER(item), box);
  gtk_widget_show_all(box);
  g_object_set_data(G_OBJECT(item), "desktop-label", label);
  set_group(item, group);
  // Only Icon items register the image, so image_of is null for the other kinds and their image
  // stays hidden.
  if (n->kind == Kind::Icon) g_object_set_data(G_OBJECT(item), "desktop-image", image);
  else gtk_widget_hide(image);
  // A submenu gets its own GtkMenu carrying the same accelerator group, so items nested in a
  // window's menu bar also bind to that window. It has no activate handler.
  if (n->kind == Kind::Submenu) {
    GtkWidget* sub = gtk_menu_new();
    set_group(sub, group);
    fill(GTK_MENU_SHELL(sub), n);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
  } else {
    g_signal_connect_data(
        item, "activate",
        G_CALLBACK(+[](GtkMenuItem* w, gpointer data) {
          // The handler holds its own NodePtr, freed with the closure, so the node outlives its
          // widget's signals.
          NodePtr node = *static_cast<NodePtr*>(data);
          if (node->kind == Kind::Check) {
            if (g_object_get_data(G_OBJECT(w), "desktop-quiet")) return;
            // The clicked widget already shows the new state, so only the node's other views are
            // refreshed. The loop runs over a copy of views so that changes to the list during the
            // loop cannot disturb it.
            node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w));
            for (GtkWidget* other : std::vector<GtkWidget*>(node->views)) {
              if (other != GTK_WIDGET(w)) refresh(other, *node);
            }
          }
          // A predefined action runs before the page is told. Predefined items have a channel only
          // when made through "new" with a handler.
          if (node->kind == Kind::Predefined) activate_predefined(*node);
          if (node->channel && node->send) node->send(*node->channel, node->id);
        }),
        new NodePtr(n), [](gpointer data, GClosure*) { delete static_cast<NodePtr*>(data); }, GConnectFlags(0));
  }
  // Items only macOS has stay out of sight.
  if (n->kind == Kind::Predefined && n->text.empty()) gtk_widget_set_no_show_all(item, TRUE);
  else gtk_widget_show(item);
  // Tracked and refreshed last, once the widget tree and the show state are in place.
  track(item, n);
  refresh(item, *n);
  return item;
}

// The group is read from the shell, so a menu bar's group passes down through every submenu, while
// popup shells carry none.
void fill(GtkMenuShell* shell, const NodePtr& n) {
  GtkAccelGroup* group = group_of(GTK_WIDGET(shell));
  for (const auto& child : n->items) gtk_menu_shell_append(shell, build_item(child, group));
}

// After a change of a container's items: rebuild every shell that shows them.
void rebuild(const NodePtr& n) {
  // For a Menu the views are shells; for a Submenu they are items, and the shell is the item's
  // submenu. Destroying the children runs their destroy handlers, which drop them from their own
  // nodes' views, before fill builds fresh widgets from the model.
  for (GtkWidget* view : std::vector<GtkWidget*>(n->views)) {
    GtkWidget* shell = n->kind == Kind::Menu ? view : gtk_menu_item_get_submenu(GTK_MENU_ITEM(view));
    if (!shell) continue;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    fill(GTK_MENU_SHELL(shell), n);
  }
}

// Depth-first search by identity, used to refuse an item that would contain its own container. If
// A holds B, appending A into B is refused because contains(A, B) is true; without the check fill
// would recurse without end.
bool contains(const Node& container, const Node& target) {
  if (&container == &target) return true;
  for (const auto& c : container.items) {
    if (contains(*c, target)) return true;
  }
  return false;
}

// Predefined items: the text shown and what a click does. An empty text: no meaning here.
struct Predefined {
  const char* name;
  const char* text;
};
// The names that "item" accepts, with default texts in which '_' marks the mnemonic. An empty text
// makes build_item keep the item hidden, unless the page gives text of its own; Separator is
// handled before that rule is reached.
constexpr Predefined kPredefined[] = {
    {"Separator", ""},       {"Copy", "_Copy"},       {"Cut", "Cu_t"},           {"Paste", "_Paste"},
    {"SelectAll", "Select _All"}, {"Undo", "_Undo"},  {"Redo", "_Redo"},         {"Minimize", "Mi_nimize"},
    {"Maximize", "Ma_ximize"}, {"Fullscreen", "_Fullscreen"}, {"Hide", "_Hide"}, {"CloseWindow", "_Close Window"},
    {"Quit", "_Quit"},       {"About", "_About"},     {"HideOthers", ""},        {"ShowAll", ""},
    {"Services", ""},        {"BringAllToFront", ""},
};

// Predefined actions act on the window labelled "main", whichever window's menu was clicked.
WindowPtr main_window() { return g_app ? g_app->get_window("main") : nullptr; }

// Quit and About need only g_app, and the others need the main window. Editing commands run in the
// main window's web view. Fullscreen goes fullscreen when is_fullscreen fails or reports false.
// Separator and the macOS-only names do nothing.
void activate_predefined(const Node& n) {
  const std::string& p = n.predefined;
  if (p == "Quit") {
    if (g_app) g_app->exit(0);
    return;
  }
  if (p == "About") {
    if (!g_app) return;
    auto w = main_window();
    std::string version = g_app->package_info().version.to_string();
    gtk_show_about_dialog(w ? GTK_WINDOW(w->gtk_window()) : nullptr, "program-name", g_app->package_info().name.c_str(),
                          "version", version.c_str(), nullptr);
    return;
  }
  auto w = main_window();
  if (!w) return;
  if (p == "Copy" || p == "Cut" || p == "Paste" || p == "SelectAll" || p == "Undo" || p == "Redo") {
    static const std::map<std::string, const char*> commands = {
        {"Copy", WEBKIT_EDITING_COMMAND_COPY}, {"Cut", WEBKIT_EDITING_COMMAND_CUT},
        {"Paste", WEBKIT_EDITING_COMMAND_PASTE}, {"SelectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL},
        {"Undo", WEBKIT_EDITING_COMMAND_UNDO}, {"Redo", WEBKIT_EDITING_COMMAND_REDO}};
    if (auto* view = static_cast<WebKitWebView*>(w->web_view())) webkit_web_view_execute_editing_command(view, commands.at(p));
  } else if (p == "Minimize") {
    w->minimize();
  } else if (p == "Maximize") {
    w->toggle_maximize();
  } else if (p == "Fullscreen") {
    auto* gw = static_cast<GtkWindow*>(w->gtk_window());
    auto full = w->is_fullscreen();
    if (gw) full.ok() && full.value() ? gtk_window_unfullscreen(gw) : gtk_window_fullscreen(gw);
  } else if (p == "Hide") {
    w->hide();
  } else if (p == "CloseWindow") {
    w->close();
  }
}

// A missing key or a value that is not a string gives "", so "text": 5 reads as empty text.
std::string text_arg(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Everything is checked before resources().allocate, so a bad accelerator, an unknown predefined
// name or a bad item reference throws without registering anything. The parsed key and modifiers
// are thrown away here; refresh parses the text again.
NodePtr create(Kind kind, const json& o, const InvokeContext* ctx, std::optional<std::uint64_t> channel) {
  auto n = std::make_shared<Node>();
  n->kind = kind;
  n->id = text_arg(o, "id");
  if (n->id.empty()) n->id = "menu-item-" + std::to_string(g_next_id++);
  n->text = text_arg(o, "text");
  n->enabled = o.value("enabled", true);
  n->checked = o.value("checked", false);
  n->accelerator = text_arg(o, "accelerator");
  if (!n->accelerator.empty()) {
    guint key;
    GdkModifierType mods;
    if (!parse_accelerator(n->accelerator, key, mods)) throw Failure{"invalid accelerator \"" + n->accelerator + "\""};
  }
  if (o.contains("icon") && o["icon"].is_number_unsigned()) n->icon = o["icon"].get<std::uint64_t>();
  if (kind == Kind::Predefined) {
    const json& item = o.value("item", json());
    // "item" may be a string such as "Copy", or an object whose first key is the name, e.g.
    // {"About": {...}} gives "About"; the object's value is ignored.
    std::string name = item.is_string() ? item.get<std::string>()
                       : item.is_object() && !item.empty() ? item.begin().key()
                                                          : std::string();
    const Predefined* found = nullptr;
    for (const auto& p : kPredefined) {
      if (name == p.name) found = &p;
    }
    if (!found) throw Failure{"unknown predefined menu item \"" + name + "\""};
    n->predefined = name;
    // Text the page supplied wins over the table's default text.
    if (n->text.empty()) n->text = found->text;
  }
  n->channel = channel;
  if (ctx) n->send = ctx->send_to_channel;
  // Items must already exist, since each goes through node_of. A node not yet created cannot be
  // among its own items, so no cycle check is needed here. Leaf kinds ignore "items".
  if (n->container() && o.contains("items")) {
    for (const auto& ref : o["items"]) n->items.push_back(node_of(ref));
  }
  n->rid = resources().allocate(n);
  return n;
}

// Builds the items of the default menu. Each item is a separate registered Predefined node with no
// channel, so clicks run the action but tell the page nothing.
NodePtr submenu(const std::string& text, std::initializer_list<const char*> items) {
  auto s = create(Kind::Submenu, {{"text", text}}, nullptr, std::nullopt);
  for (const char* p : items) s->items.push_back(create(Kind::Predefined, {{"item", p}}, nullptr, std::nullopt));
  return s;
}

// CloseWindow appears under both File and Window as two distinct nodes with their own rids.
NodePtr default_menu() {
  auto m = create(Kind::Menu, json::object(), nullptr, std::nullopt);
  m->items = {submenu("_File", {"CloseWindow", "Separator", "Quit"}),
              submenu("_Edit", {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "Separator", "SelectAll"}),
              submenu("_View", {"Fullscreen"}),
              submenu("_Window", {"Minimize", "Maximize", "Separator", "CloseWindow"}),
              submenu("_Help", {"About"})};
  return m;
}

// A GtkMenu built from a Menu or a Submenu's items (what popup shows).
GtkWidget* build_shell(const NodePtr& n) {
  // Only a Menu tracks its popup shell, so append and remove rebuild an open popup of a Menu. A
  // Submenu's views are items, so its popup keeps the item list it had when built, though each
  // item still refreshes itself.
  GtkWidget* menu = gtk_menu_new();
  if (n->kind == Kind::Menu) track(menu, n);
  fill(GTK_MENU_SHELL(menu), n);
  return menu;
}

GtkWidget* menu_bar(const NodePtr& n, GtkAccelGroup* group) {
  GtkWidget* bar = gtk_menu_bar_new();
  // The group is set before fill so the bar's items bind their accelerators to it.
  set_group(bar, group);
  track(bar, n);
  fill(GTK_MENU_SHELL(bar), n);
  return bar;
}

// A window's menu bar sits above its page; the window's accelerators follow its items.
void set_window_menu(Window& w, const NodePtr& menu) {
  // The first call moves the overlay into a vertical box, taking a reference so that the overlay
  // survives its removal from the window. The overlay is packed at the end and takes the spare
  // space, with the bar above it. Later calls reuse the box and destroy the previous bar.
  auto* win = static_cast<GtkWindow*>(w.gtk_window());
  auto* overlay = static_cast<GtkWidget*>(w.overlay());
  if (!win || !overlay) throw Failure{"window not found"};
  auto* box = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(win), "desktop-menu-box"));
  if (!box) {
    box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_object_ref(overlay);
    gtk_container_remove(GTK_CONTAINER(win), overlay);
    gtk_box_pack_end(GTK_BOX(box), overlay, TRUE, TRUE, 0);
    g_object_unref(overlay);
    gtk_container_add(GTK_CONTAINER(win), box);
    gtk_widget_show(box);
    g_object_set_data(G_OBJECT(win), "desktop-menu-box", box);
  }
  if (auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(win), "desktop-menu-bar"))) gtk_widget_destroy(old);
  auto* group = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(win), "desktop-menu-accels"));
  // Each window gets one accelerator group, created on first use and released with the window.
  if (!group) {
    group = gtk_accel_group_new();
    gtk_window_add_accel_group(win, group);
    g_object_set_data_full(G_OBJECT(win), "desktop-menu-accels", group, g_object_unref);
  }
  GtkWidget* bar = menu_bar(menu, group);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_widget_show(bar);
  g_object_set_data(G_OBJECT(win), "desktop-menu-bar", bar);
  // Replacing the data frees the previous NodePtr, so the window keeps only its current menu
  // alive.
  g_object_set_data_full(G_OBJECT(win), "desktop-menu", new NodePtr(menu), [](gpointer d) { delete static_cast<NodePtr*>(d); });
}

// [rid, id] of the menu last set on the window, or null when it has none.
json current_window_menu(Window& w) {
  auto* win = static_cast<GtkWindow*>(w.gtk_window());
  auto* old = win ? static_cast<NodePtr*>(g_object_get_data(G_OBJECT(win), "desktop-menu")) : nullptr;
  return old && *old ? json::array({(*old)->rid, (*old)->id}) : json();
}


class MenuModule final : public Plugin {
 public:
  std::string_view name() const override { return "menu"; }
  // Every command runs on the GTK main thread. The lambda captures by reference, so run_on_main
  // has to finish it before returning; an exception is carried out and rethrown on the calling
  // thread. Arguments that are not an object are treated as an empty object.
  std::optional<CommandResult> invoke(std::string_view c, const json& a, const InvokeContext& ctx) override {
    std::optional<CommandResult> out;
    std::exception_ptr thrown;  // carried back to the calling thread, where the framework answers it
    ctx.run_on_main([&] {
      try {
        out = run(c, a.is_object() ? a : json::object(), ctx);
      } catch (...) {
        thrown = std::current_exception();
      }
    });
    if (thrown) std::rethrow_exception(thrown);
    return out;
  }

 private:
  // An unknown command name gives nullopt rather than an error.
  static std::optional<CommandResult> run(std::string_view c, const json& a, const InvokeContext& ctx) {
    if (c == "new") {
      auto kind = kind_of(a.value("kind", ""));
      if (!kind) throw Failure{"unknown menu kind \"" + a.value("kind", "") + "\""};
      std::optional<std::uint64_t> channel;
      if (a.contains("handler") && a["handler"].is_object() && a["handler"].contains("__channel")) {
        // A "__channel" that is not a number makes get throw a json error.
        channel = a["handler"]["__channel"].get<std::uint64_t>();
      }
      auto n = create(*kind, a.value("options", json::object()), &ctx, channel);
      return json::array({n->rid, n->id});
    }
    if (c == "create_default") {
      auto m = default_menu();
      return json::array({m->rid, m->id});
    }
    // The rid is still checked, so a closed item fails, but nothing changes.
    if (c == "set_as_help_menu_for_nsapp" || c == "set_as_windows_menu_for_nsapp") {
      node_of(a.value("rid", json()));
      return json();  // a designation only macOS's application menu has
    }
    // Every command below needs a live node under "rid".
    NodePtr n = node_of(a.value("rid", json()));
    if (c == "set_as_app_menu" || c == "set_as_window_menu") {
      if (n->kind != Kind::Menu) throw Failure{"only a Menu can be a window's menu bar"};
      if (!g_app) throw Failure{"window not found"};
      std::vector<WindowPtr> targets;
      // set_as_app_menu covers all current windows, and set_as_window_menu covers "window" or else
      // the calling window. The same node backs each bar, so one model change reaches them all.
      // The menu that the first target had before is returned; with no windows nothing is set and
      // null is returned.
      if (c == "set_as_app_menu") {
        targets = g_app->windows();
      } else {
        auto w = g_app->get_window(a.contains("window") && a["window"].is_string() ? a["window"].get<std::string>()
                                                                                   : ctx.window_label);
        if (!w) throw Failure{"window not found"};
        targets.push_back(w);
      }
      json previous = targets.empty() ? json() : current_window_menu(*targets.front());
      for (auto& w : targets) set_window_menu(*w, n);
      return previous;
    }
    if (c == "append" || c == "prepend" || c == "insert") {
      if (!n->container()) throw Failure{"only a Menu or a Submenu holds items"};
      json refs = a.value("items", json());
      // A lone reference is wrapped: [7, "MenuItem"] has a number first, so it becomes [[7,
      // "MenuItem"]], and a bare 7 becomes [7]. Every reference is checked before anything is
      // inserted, so one bad reference leaves the menu unchanged.
      if (!refs.is_array() || (!refs.empty() && !refs[0].is_array())) refs = json::array({refs});
      std::vector<NodePtr> add;
      for (const auto& r : refs) {
        auto item = node_of(r);
        if (item->kind == Kind::Menu) throw Failure{"a Menu cannot be an item; use a Submenu"};
        if (contains(*item, *n)) throw Failure{"a submenu cannot contain itself"};
        add.push_back(item);
      }
      std::size_t at = c == "append" ? n->items.size() : 0;
      if (c == "insert") {
        at = a.at("position").get<std::size_t>();
        // With 3 items, position 3 appends and position 4 fails. Nothing refuses an item that is
        // already present; each placement builds its own widgets.
        if (at > n->items.size()) throw Failure{"position " + std::to_string(at) + " is past the end of the menu"};
      }
      n->items.insert(n->items.begin() + std::ptrdiff_t(at), add.begin(), add.end());
      rebuild(n);
      return json();
    }
    if (c == "remove" || c == "remove_at") {
      if (!n->container()) throw Failure{"only a Menu or a Submenu holds items"};
      json removed;
      // remove drops the first occurrence by identity and returns null. remove_at past the end
      // returns null without an error or a rebuild, and otherwise returns the removed item's
      // reference.
      if (c == "remove") {
        auto item = node_of(a.value("item", json()));
        auto it = std::find(n->items.begin(), n->items.end(), item);
        if (it == n->items.end()) throw Failure{"the item is not in this menu"};
        n->items.erase(it);
      } else {
        auto at = a.at("position").get<std::size_t>();
        if (at >= n->items.size()) return json();
        removed = ref_of(*n->items[at]);
        n->items.erase(n->items.begin() + std::ptrdiff_t(at));
      }
      rebuild(n);
      return removed;
    }
    if (c == "items") {
      if (!n->container()) throw Failure{"only a Menu or a Submenu holds items"};
      json out = json::array();
      for (const auto& i : n->items) out.push_back(ref_of(*i));
      return out;
    }
    // Only direct items are searched, first match by id; null when none matches.
    if (c == "get") {
      auto id = a.at("id").get<std::string>();
      for (const auto& i : n->items) {
        if (i->id == id) return ref_of(*i);
      }
      return json();
    }
    if (c == "popup") {
      if (!n->container()) throw Failure{"only a Menu or a Submenu can pop up"};
      popup(n, a, ctx);
      return json();
    }
    // Item properties.
    if (c == "text") return n->text;
    if (c == "is_enabled") return n->enabled;
    if (c == "is_checked") {
      if (n->kind != Kind::Check) throw Failure{"only a CheckMenuItem is checked"};
      return n->checked;
    }
    // Setters change the model, then fall through to refresh every view. A Menu's views are
    // shells, so nothing is refreshed for a Menu.
    if (c == "set_text") n->text = a.at("text").get<std::string>();
    else if (c == "set_enabled") n->enabled = a.at("enabled").get<bool>();
    else if (c == "set_checked") {
      if (n->kind != Kind::Check) throw Failure{"only a CheckMenuItem is checked"};
      n->checked = a.at("checked").get<bool>();
    } else if (c == "set_accelerator") {
      // A missing accelerator, or one that is not a string, clears it.
      std::string acc = a.value("accelerator", json()).is_string() ? a["accelerator"].get<std::string>() : "";
      guint key;
      GdkModifierType mods;
      if (!acc.empty() && !parse_accelerator(acc, key, mods)) throw Failure{"invalid accelerator \"" + acc + "\""};
      n->accelerator = acc;
    } else if (c == "set_icon") {
      if (n->kind != Kind::Icon) throw Failure{"only an IconMenuItem has an icon"};
      const json& icon = a.value("icon", json());
      // A value that is not an unsigned number clears the icon.
      n->icon = icon.is_number_unsigned() ? std::optional(icon.get<std::uint64_t>()) : std::nullopt;
    } else {
      return std::nullopt;
    }
    for (GtkWidget* v : std::vector<GtkWidget*>(n->views)) {
      if (n->kind != Kind::Menu) refresh(v, *n);
    }
    return json();
  }

  // Pops up in "window", else the calling window, which must exist and be visible. The menu is
  // attached to the window and destroyed from an idle callback after "deactivate", so it outlives
  // the signal emission that is still running.
  static void popup(const NodePtr& n, const json& a, const InvokeContext& ctx) {
    WindowPtr w = g_app ? g_app->get_window(a.contains("window") && a["window"].is_string()
                                                 ? a["window"].get<std::string>()
                                                 : ctx.window_label)
                        : nullptr;
    auto* win = w ? static_cast<GtkWidget*>(w->gtk_window()) : nullptr;
    if (!win || !gtk_widget_get_visible(win)) throw Failure{"the menu needs a visible window to pop up in"};
    GtkWidget* menu = build_shell(n);
    gtk_menu_attach_to_widget(GTK_MENU(menu), win, nullptr);
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
                       g_idle_add([](gpointer m) -> gboolean { gtk_widget_destroy(GTK_WIDGET(m)); return G_SOURCE_REMOVE; }, m);
                     }), nullptr);
    // At the given position in the window, else where the pointer is (a command brings no event
    // that GTK could take the pointer from).
    GdkWindow* gdk = gtk_widget_get_window(win);
    // "at" names its unit by its key: {"Physical": {"x": 200, "y": 100}} at scale 2 becomes (100,
    // 50); any other key is taken as logical. Without "at" the pointer position in the window is
    // used, and the rect stays at (0, 0) when no seat or pointer exists.
    GdkRectangle r{0, 0, 1, 1};
    const json& at = a.value("at", json());
    if (at.is_object() && !at.empty()) {
      const json& p = at.begin().value();
      double scale = at.begin().key() == "Physical" ? gtk_widget_get_scale_factor(win) : 1;
      r.x = int(p.value("x", 0.0) / scale);
      r.y = int(p.value("y", 0.0) / scale);
    } else if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(win))) {
      if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) gdk_window_get_device_position(gdk, pointer, &r.x, &r.y, nullptr);
    }
    // The menu's top-left corner is placed at the top-left of the 1-by-1 rect.
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &r, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  }
};

}  // namespace

// Null for an unknown rid or for an item that is not a container.
GtkWidget* menu_popup_shell(std::uint64_t rid) {
  auto n = resources().get<Node>(rid);
  return !n || !n->container() ? nullptr : build_shell(n);
}

// Only a Menu can become a bar; anything else, or an unknown rid, gives null.
GtkWidget* menu_bar_shell(std::uint64_t rid, GtkAccelGroup* group) {
  auto n = resources().get<Node>(rid);
  return !n || n->kind != Kind::Menu ? nullptr : menu_bar(n, group);
}

// g_app is shared by every node, so a later call replaces the app for all of them.
PluginPtr make_menu_module(App* app) {
  g_app = app;
  return std::make_unique<MenuModule>();
}

}  // namespace desktop::detail
