// A status area for tests: owns the StatusNotifier watcher name on the session bus it is given,
// reports each item that registers ("item <bus name> <id> <width>x<height> <first pixel ARGB>"),
// and on the input line "activate" clicks the newest item ("activated" once the item answered).
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// Introspection data for the watcher object: the two register methods and three read-only
// properties answered by watcher_call and watcher_property.
constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// Session bus connection; set once in main before any callback runs.
GDBusConnection* bus = nullptr;
// Bus name of the newest item that registered; empty until one does.
std::string item_bus;
// Object path of that item, the default path unless it registered with a path.
std::string item_path = "/StatusNotifierItem";

// Fetches one property of the current item with a blocking Properties.Get (5 s timeout) and
// unwraps the (v) reply; on failure prints "error ..." and returns null. The caller unrefs the
// result.
GVariant* item_property(const char* name) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, item_bus.c_str(), item_path.c_str(), "org.freedesktop.DBus.Properties",
                                            "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name),
                                            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  if (!r) {
    std::printf("error %s\n", err ? err->message : "?");
    if (err) g_error_free(err);
    return nullptr;
  }
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  g_variant_unref(r);
  return v;
}

// Reports the item's Id and only the first icon pixmap; a missing property prints ? or zero size.
void describe_item() {
  GVariant* id = item_property("Id");
  GVariant* pix = item_property("IconPixmap");
  int w = 0, h = 0;
  unsigned first = 0;
  if (pix && g_variant_n_children(pix) > 0) {
    GVariant* bytes = nullptr;
    g_variant_get_child(pix, 0, "(ii@ay)", &w, &h, &bytes);
    gsize n = 0;
    const auto* p = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes, &n, 1));
    // The first four bytes are joined in order into one value; with bytes FF 00 80 40 it prints
    // FF008040. Fewer than four bytes leave 00000000.
    if (n >= 4) first = (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | p[3];
    g_variant_unref(bytes);
  }
  std::printf("item %s %s %dx%d %08X\n", item_bus.c_str(), id ? g_variant_get_string(id, nullptr) : "?", w, h, first);
  std::fflush(stdout);
  if (id) g_variant_unref(id);
  if (pix) g_variant_unref(pix);
}

// Any method other than RegisterStatusNotifierItem just gets an empty reply.
void watcher_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                  GVariant* params, GDBusMethodInvocation* inv, gpointer) {
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    // The argument is either an object path, in which case the caller's own bus name is the
    // item's, or a bus name served at the default path.
    if (service[0] == '/') {
      item_bus = sender;
      item_path = service;
    } else {
      item_bus = service;
      item_path = "/StatusNotifierItem";
    }
    // Replies before querying the item, so the registering side isn't left waiting on this call
    // while the host's property calls go to it.
    g_dbus_method_invocation_return_value(inv, nullptr);
    describe_item();
    return;
  }
  g_dbus_method_invocation_return_value(inv, nullptr);
}

GVariant* watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                           gpointer) {
  const std::string p = name;
  if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (p == "ProtocolVersion") return g_variant_new_int32(0);
  // Any other property name, in practice RegisteredStatusNotifierItems, gives a list holding only
  // the newest item, or an empty list.
  const gchar* items[] = {item_bus.empty() ? nullptr : item_bus.c_str(), nullptr};
  return g_variant_new_strv(items, item_bus.empty() ? 0 : 1);
}

gboolean on_input(GIOChannel* ch, GIOCondition, gpointer) {
  gchar* line = nullptr;
  // End of input or a read error ends the process.
  if (g_io_channel_read_line(ch, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    std::exit(0);  // the test closed our input
  }
  const std::string cmd = g_strstrip(line);
  g_free(line);
  // Other lines, and "activate" before any item registered, are ignored.
  if (cmd == "activate" && !item_bus.empty()) {
    GError* err = nullptr;
    // Blocking Activate call at position (10, 20); "activated" is printed only after the item has
    // answered.
    GVariant* r = g_dbus_connection_call_sync(bus, item_bus.c_str(), item_path.c_str(), "org.kde.StatusNotifierItem",
                                              "Activate", g_variant_new("(ii)", 10, 20), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                              5000, nullptr, &err);
    if (r) {
      g_variant_unref(r);
      std::printf("activated\n");
    } else {
      std::printf("error %s\n", err ? err->message : "?");
      if (err) g_error_free(err);
    }
    std::fflush(stdout);
  }
  return TRUE;
}

}  // namespace

int main() {
  GError* err = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    std::fprintf(stderr, "status_notifier_host: no session bus: %s\n", err->message);
    return 2;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {watcher_call, watcher_property, nullptr, {}};
  // Registered before the name is requested, so calls arriving once the name is owned find the
  // object.
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  if (!r) {
    std::fprintf(stderr, "status_notifier_host: can't own the watcher name: %s\n", err->message);
    return 2;
  }
  g_variant_unref(r);
  // Printed once RequestName has answered.
  std::printf("ready\n");
  std::fflush(stdout);
  // Watches standard input; G_IO_HUP is included so closing the input also wakes on_input, which
  // then exits.
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), on_input, nullptr);
  // Runs until on_input exits the process.
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
