// Framework internals shared between the application and its own modules.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app.h"
#include "desktop/plugin.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace desktop::detail {

// Appends one line to the tests' command trace, when a test build has one.
void trace_line(const nlohmann::json& line);

// Listeners registered by the page through "plugin:event|listen".
class EventHub {
 public:
  struct Delivery {
    std::uint64_t channel;
    std::uint64_t event_id;
  };
  // target: empty for any target, else a window label.
  std::uint64_t listen(std::string event, std::string target, std::uint64_t channel);
  bool unlisten(const std::string& event, std::uint64_t event_id);
  // Listeners of event; with a target, only those listening to any target or to that one.
  std::vector<Delivery> deliveries(const std::string& event, const std::optional<std::string>& target) const;
  void clear();

 private:
  struct Listener {
    std::string event, target;
    std::uint64_t channel;
  };
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

// The framework's own modules, each a plug-in: app, event, window, webview, path, image, menu,
// resources (which closes ids of the framework's registry, then asks the registered plug-ins'
// "resource_close"), and the tray.
std::vector<PluginPtr> make_framework_modules(App& app, EventHub& events, const std::vector<PluginPtr>& plugins);

// The menu module (GTK menus by resource id in the framework's registry; app may be null where no
// window is needed); menu_popup_shell builds the GtkMenu a popup shows and menu_bar_shell a
// window's menu bar whose accelerators go to group (main thread, null for an unknown id).
PluginPtr make_menu_module(App* app);
GtkWidget* menu_popup_shell(std::uint64_t rid);
GtkWidget* menu_bar_shell(std::uint64_t rid, GtkAccelGroup* group);

// The framework's version, answered by "plugin:app|app_framework_version".
inline constexpr std::string_view kFrameworkVersion = "0.1.0";

}  // namespace desktop::detail
