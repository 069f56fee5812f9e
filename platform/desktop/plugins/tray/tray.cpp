/*
 * Publishes each tray icon as a StatusNotifierItem on the session bus and turns the status area's
 * clicks into "Click" messages for the page. make() builds an Icon, then publish() opens a private
 * bus connection, claims a well-known name made from the pid and a counter, registers the item
 * object with get_property and method_call reading that Icon, and watches the watcher's name so
 * the item registers whenever a status area appears. Icons live in icons_ under their rid;
 * get_property, method_call and register_with_watcher get the Icon's address as user data, so
 * destroy() must undo the registration and the watch before that Icon goes. Setters change an
 * Icon's fields and emit a New* signal so the host reads the properties again.
 */
#include "tray.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "desktop/resources.h"

namespace desktop::plugins {
namespace {

using nlohmann::json;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Parsed once on first use and kept for the life of the process; interfaces[0] is the one
// interface in kItemXml.
GDBusNodeInfo* item_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return info;
}

// One icon: its own bus connection and name, the item object, and the page's channel.
struct Icon {
  // 0 until make() has stored the icon in icons_.
  std::uint64_t rid = 0;
  std::string id;
  // Unique per process as "org.kde.StatusNotifierItem-<pid>-<n>", so two icons never ask for the
  // same name.
  std::string bus_name;
  GDBusConnection* bus = nullptr;
  guint object_id = 0;
  guint watch_id = 0;
  std::shared_ptr<const Image> image;
  std::string title;
  std::string tooltip;
  // Maps to Status: true is "Active", false is "Passive".
  bool visible = true;
  // channel and send stay empty when "new" had no handler with a __channel; method_call then drops
  // clicks.
  std::uint64_t channel = 0;
  std::function<void(std::uint64_t, const json&)> send;
};

// ARGB32 in network byte order, as the item's pixmaps are read.
GVariant* pixmaps(const std::shared_ptr<const Image>& img) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  // A picture is sent only when both sizes are nonzero and the buffer holds exactly width*height*4
  // bytes; otherwise the array is empty and the host shows no pixmap.
  if (img && img->width && img->height && img->rgba.size() == std::size_t(img->width) * img->height * 4) {
    std::vector<std::uint8_t> argb(img->rgba.size());
    // Moves alpha to the front of each pixel: RGBA 11 22 33 44 becomes 44 11 22 33, which the test
    // expects. For 32x32 the loop walks 4096 bytes.
    for (std::size_t i = 0; i < img->rgba.size(); i += 4) {
      argb[i] = img->rgba[i + 3];
      argb[i + 1] = img->rgba[i];
      argb[i + 2] = img->rgba[i + 1];
      argb[i + 3] = img->rgba[i + 2];
    }
    // The builder takes the floating bytes value, so nothing here needs freeing.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", gint(img->width), gint(img->height), bytes);
  }
  return g_variant_builder_end(&list);
}

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                       gpointer data) {
  const auto* icon = static_cast<const Icon*>(data);
  const std::string p = name;
  // Each property is built fresh on every read, so a host that rereads after a New* signal sees
  // the current fields.
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(icon->id.c_str());
  if (p == "Title") return g_variant_new_string(icon->title.c_str());
  if (p == "Status") return g_variant_new_string(icon->visible ? "Active" : "Passive");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconPixmap") return pixmaps(icon->image);
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
  if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
    return g_variant_new_string("");
  // The tooltip has no icon name and no pixmaps; its title is the icon's title and its text is the
  // tooltip.
  if (p == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), icon->title.c_str(), icon->tooltip.c_str());
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  // An object path is required, so a path with no menu object behind it stands in, and ItemIsMenu
  // is false.
  if (p == "Menu") return g_variant_new_object_path("/NO_DBUSMENU");
  return nullptr;
}

void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                 GDBusMethodInvocation* invocation, gpointer data) {
  const auto* icon = static_cast<const Icon*>(data);
  const std::string m = method;
  // Activate means the left button, SecondaryActivate the middle one and ContextMenu the right
  // one; Scroll maps to none and sends nothing.
  const char* button = m == "Activate" ? "Left" : m == "SecondaryActivate" ? "Middle" : m == "ContextMenu" ? "Right" : nullptr;
  if (button && icon->send) {
    gint32 x = 0, y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    const json position = {{"x", x}, {"y", y}};
    // The rect has the click position and a zero size. For example, Activate(10, 20) sends Left
    // Down and then Left Up, both at x 10 and y 20.
    const json rect = {{"position", position}, {"size", {{"width", 0}, {"height", 0}}}};
    // The host reports a finished click: the page sees the press, then the release.
    for (const char* state : {"Down", "Up"})
      icon->send(icon->channel, {{"type", "Click"}, {"id", icon->id}, {"position", position}, {"rect", rect},
                                 {"button", button}, {"buttonState", state}});
  }
  // Every method, including ones that send nothing, gets an empty reply so the host's call
  // completes.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// No set_property handler is given, because every property is read-only.
const GDBusInterfaceVTable kVTable = {method_call, get_property, nullptr, {}};

// Runs each time the watcher's name gets an owner, so a status area that starts or restarts later
// still learns of the item.
void register_with_watcher(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
  const auto* icon = static_cast<const Icon*>(data);
  // The call is async with a 5 s limit; its reply carries nothing the module needs, so it is
  // dropped and only an error is logged.
  g_dbus_connection_call(bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", icon->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         [](GObject* source, GAsyncResult* res, gpointer) {
                           GError* err = nullptr;
                           if (GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err))
                             g_variant_unref(r);
                           if (err) {
                             g_warning("tray: the status area refused the icon: %s", err->message);
                             g_error_free(err);
                           }
                         },
                         nullptr);
}

void emit(const Icon& icon, const char* signal, GVariant* params = nullptr) {
  // Does nothing after destroy(); a null destination sends the signal to every listener. Floating
  // params are consumed by the call.
  if (icon.bus) g_dbus_connection_emit_signal(icon.bus, nullptr, kItemPath, kItemInterface, signal, params, nullptr);
}

// Stops the watch first so no new registration starts, then unregisters the object and closes the
// connection, which also gives up the bus name. The fields are zeroed, so a second call does
// nothing.
void destroy(Icon& icon) {
  if (icon.watch_id) g_bus_unwatch_name(icon.watch_id);
  if (icon.object_id) g_dbus_connection_unregister_object(icon.bus, icon.object_id);
  if (icon.bus) {
    g_dbus_connection_close_sync(icon.bus, nullptr, nullptr);
    g_object_unref(icon.bus);
  }
  icon.watch_id = icon.object_id = 0;
  icon.bus = nullptr;
}

// Connects to the session bus and puts the item on it under a name of its own.
std::string publish(Icon& icon) {
  GError* err = nullptr;
  // Takes the address from the environment, as the tests do with DBUS_SESSION_BUS_ADDRESS, and
  // opens a new connection rather than the shared session connection, so closing it removes only
  // this icon.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (address) {
    // MESSAGE_BUS_CONNECTION sends the Hello call, which gives the connection a unique name before
    // RequestName.
    icon.bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
  }
  // Returns the message for the page; an empty string means the icon is live. Every failure path
  // frees err.
  if (!icon.bus) {
    std::string why = err ? err->message : "no session bus";
    if (err) g_error_free(err);
    return "Couldn't create the tray icon: the desktop's session bus is not reachable (" + why +
           "). The program works without it; show the window with the global shortcut.";
  }
  GVariant* reply = g_dbus_connection_call_sync(icon.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", icon.bus_name.c_str(), 4u /* do not queue */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  guint32 result = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
  }
  // A failed call leaves result at 0, so a failed call and a name that is already taken both end
  // here; destroy() closes the connection opened above.
  if (result != 1 /* primary owner */) {
    std::string why = err ? err->message : "the name is taken";
    if (err) g_error_free(err);
    destroy(icon);
    return "Couldn't create the tray icon: " + why + ".";
  }
  // &icon is the user data for both callbacks, so the Icon must keep its address until destroy();
  // make() keeps it in a shared_ptr for that reason.
  icon.object_id = g_dbus_connection_register_object(icon.bus, kItemPath, item_info()->interfaces[0], &kVTable, &icon,
                                                     nullptr, &err);
  if (!icon.object_id) {
    std::string why = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    destroy(icon);
    return "Couldn't create the tray icon: " + why + ".";
  }
  // Registers now if the status area is there, and again whenever it (re)appears.
  icon.watch_id = g_bus_watch_name_on_connection(icon.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 register_with_watcher, nullptr, &icon, nullptr);
  return {};
}

class TrayModule final : public Plugin {
 public:
  ~TrayModule() override {
    // Takes every remaining icon out of the table and tears it down here, without run_on_main.
    for (auto& icon : icons_.take_all<Icon>()) destroy(*icon);
  }
  std::string_view name() const override { return "tray"; }

  // Returns nullopt for a command it doesn't know, so the caller can report it as unknown.
  std::optional<CommandResult> invoke(std::string_view c, const json& a, const InvokeContext& ctx) override {
    if (c == "new") return make(a, ctx);
    if (c == "get_by_id" || c == "remove_by_id") {
      if (!a.is_object() || !a.contains("id") || !a["id"].is_string()) return Failure{"missing argument id (a tray icon's id)"};
      const std::string id = a["id"].get<std::string>();
      // Looks the icon up by the page's id string; the answer is the rid, or null when no icon has
      // that id.
      const auto rid = icons_.find_if<Icon>([&](const Icon& icon) { return icon.id == id; });
      if (!rid) return json(nullptr);
      if (c == "get_by_id") return json(rid);
      // The icon leaves the table first, so later calls can't find it, and its bus objects are
      // torn down on the main thread; the local shared_ptr keeps it alive until then.
      if (auto icon = icons_.take<Icon>(rid)) ctx.run_on_main([&] { destroy(*icon); });
      return json(nullptr);
    }
    if (c == "resource_close") {
      if (!a.is_object() || !a.contains("rid") || !a["rid"].is_number_unsigned()) return json(false);
      auto icon = icons_.take<Icon>(a["rid"].get<std::uint64_t>());
      if (!icon) return json(false);
      ctx.run_on_main([&] { destroy(*icon); });
      return json(true);
    }
    if (c == "set_icon" || c == "set_tooltip" || c == "set_title" || c == "set_visible") return change(c, a, ctx);
    // These commands are accepted without effect, but they still need a valid rid.
    if (c == "set_menu" || c == "set_icon_as_template" || c == "set_show_menu_on_left_click" || c == "set_temp_dir_path") {
      if (!find(a)) return Failure{"There is no such tray icon."};
      return json(nullptr);
    }
    return std::nullopt;
  }

 private:
  // Has three outcomes: null means no picture (an empty pointer), an open image id gives that
  // image, and anything else gives nullopt, which callers report as an error.
  static std::optional<std::shared_ptr<const Image>> image_of(const json& v) {
    if (v.is_null()) return std::shared_ptr<const Image>();
    if (!v.is_number_unsigned()) return std::nullopt;
    auto img = resources().get<const Image>(v.get<std::uint64_t>());
    if (!img) return std::nullopt;
    return img;
  }

  CommandResult make(const json& a, const InvokeContext& ctx) {
    // A non-object argument, or a missing key, falls back to empty options and no handler.
    const json options = a.is_object() ? a.value("options", json::object()) : json::object();
    const json handler = a.is_object() ? a.value("handler", json()) : json();
    auto icon = std::make_shared<Icon>();
    if (handler.is_object() && handler.contains("__channel") && handler["__channel"].is_number_unsigned()) {
      icon->channel = handler["__channel"].get<std::uint64_t>();
      icon->send = ctx.send_to_channel;
    }
    if (options.contains("icon")) {
      auto img = image_of(options["icon"]);
      if (!img) return Failure{"The tray icon's image is not an open image."};
      icon->image = *img;
    }
    if (options.contains("tooltip") && options["tooltip"].is_string()) icon->tooltip = options["tooltip"].get<std::string>();
    if (options.contains("title") && options["title"].is_string()) icon->title = options["title"].get<std::string>();
    // The counter goes up even when a later step fails, so numbers are never reused. The first
    // icon gets id "1" unless options set one.
    const auto n = ++count_;
    icon->id = options.contains("id") && options["id"].is_string() ? options["id"].get<std::string>() : std::to_string(n);
    icon->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    // A duplicate id fails before any bus work happens.
    if (icons_.find_if<Icon>([&](const Icon& other) { return other.id == icon->id; }))
      return Failure{"A tray icon with the id \"" + icon->id + "\" exists already."};
    std::string error;
    // error is read right after this call, so run_on_main must have run the function before it
    // returns.
    ctx.run_on_main([&] { error = publish(*icon); });
    if (!error.empty()) return Failure{error};
    icon->rid = icons_.allocate(icon);
    // The page gets [rid, id], and later calls address the icon by the rid.
    return json::array({icon->rid, icon->id});
  }

  // Null when the rid is missing, not an unsigned number, or no longer in the table.
  std::shared_ptr<Icon> find(const json& a) {
    if (!a.is_object() || !a.contains("rid") || !a["rid"].is_number_unsigned()) return nullptr;
    return icons_.get<Icon>(a["rid"].get<std::uint64_t>());
  }

  CommandResult change(std::string_view c, const json& a, const InvokeContext& ctx) {
    auto icon = find(a);
    if (!icon) return Failure{"There is no such tray icon."};
    std::string error;
    ctx.run_on_main([&] {
      if (c == "set_icon") {
        auto img = image_of(a.value("icon", json()));
        if (!img) {
          error = "The tray icon's image is not an open image.";
          return;
        }
        icon->image = *img;
        emit(*icon, "NewIcon");
      } else if (c == "set_tooltip") {
        // A missing or non-string tooltip clears it to "".
        icon->tooltip = a.value("tooltip", json()).is_string() ? a["tooltip"].get<std::string>() : "";
        emit(*icon, "NewToolTip");
      } else if (c == "set_title") {
        icon->title = a.value("title", json()).is_string() ? a["title"].get<std::string>() : "";
        emit(*icon, "NewTitle");
      } else {
        // Only a JSON false hides the icon; a missing key shows it.
        icon->visible = a.value("visible", true) != false;
        // NewStatus carries the new status, while the other signals have no arguments and make the
        // host read the property again.
        emit(*icon, "NewStatus", g_variant_new("(s)", icon->visible ? "Active" : "Passive"));
      }
    });
    if (!error.empty()) return Failure{error};
    return json(nullptr);
  }

  Resources icons_;
  // Atomic because make() can run on more than one thread.
  std::atomic<unsigned> count_{0};
};

}  // namespace

PluginPtr make_tray() { return std::make_unique<TrayModule>(); }

}  // namespace desktop::plugins
