// The framework's own modules, reached by "plugin:<module>|<command>" like any plug-in.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/builtin_plugins.h"
#include "desktop/resources.h"
#include "internal.h"

namespace desktop::detail {

using nlohmann::json;

// ---- events ----

std::uint64_t EventHub::listen(std::string event, std::string target, std::uint64_t channel) {
  std::lock_guard lock(mutex_);
  // Each call takes the next counter value, so an id is not handed out again after its listener is
  // removed.
  std::uint64_t id = next_++;
  listeners_[id] = {std::move(event), std::move(target), channel};
  return id;
}

bool EventHub::unlisten(const std::string& event, std::uint64_t event_id) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event_id);
  // The id must belong to the named event; an id registered for another event is left in place and
  // false is returned.
  if (it == listeners_.end() || it->second.event != event) return false;
  listeners_.erase(it);
  return true;
}

std::vector<EventHub::Delivery> EventHub::deliveries(const std::string& event,
                                                     const std::optional<std::string>& target) const {
  std::lock_guard lock(mutex_);
  std::vector<Delivery> out;
  for (const auto& [id, l] : listeners_) {
    if (l.event != event) continue;
    // With no target, every listener of the event gets it. With a target, listeners with an empty
    // target (any) still match, and labelled ones match only on equality: target "main" reaches ""
    // and "main" but not "settings".
    if (target && !l.target.empty() && l.target != *target) continue;
    out.push_back({l.channel, id});
  }
  return out;
}

void EventHub::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

namespace {

// Shortcuts that wrap a failure text, or a value (null by default), as a handled command result.
std::optional<CommandResult> fail(std::string text) { return CommandResult{Failure{std::move(text)}}; }
std::optional<CommandResult> ok(json value = nullptr) { return CommandResult{std::move(value)}; }

// Accepts {"__channel": n} or a bare unsigned number; any other shape throws, and a non-numeric
// __channel throws a json type error.
std::uint64_t channel_of(const json& handler) {
  if (handler.is_object() && handler.contains("__channel")) return handler["__channel"].get<std::uint64_t>();
  if (handler.is_number_unsigned()) return handler.get<std::uint64_t>();
  throw std::invalid_argument("handler must be a channel");
}

// A string names its label directly. {kind: "Any"}, an object without a string label, or any other
// value gives the empty label, which EventHub and emit_to treat as "every target".
std::string target_label(const json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object()) {
    if (target.value("kind", "") == "Any") return {};
    if (target.contains("label") && target["label"].is_string()) return target["label"].get<std::string>();
  }
  return {};
}

class AppModule final : public Plugin {
 public:
  explicit AppModule(App& app) : app_(app) {}
  std::string_view name() const override { return "app"; }
  // Arguments are ignored; any command name not listed gives std::nullopt instead of a failure.
  std::optional<CommandResult> invoke(std::string_view c, const json&, const InvokeContext&) override {
    if (c == "name") return ok(app_.package_info().name);
    if (c == "version") return ok(app_.package_info().version.to_string());
    if (c == "identifier") return ok(app_.config().identifier);
    if (c == "app_framework_version") return ok(std::string(kFrameworkVersion));
    if (c == "bundle_type") return ok(nullptr);  // an unpackaged build
    if (c == "default_window_icon") {
      const Icon& icon = app_.default_window_icon();
      // No icon pixels means null, not an empty image.
      if (icon.rgba.empty()) return ok(nullptr);
      // The pixels are copied into a new Image, registered with the resource registry, and the
      // value allocate returns is the answer.
      auto img = std::make_shared<Image>();
      img->rgba.assign(icon.rgba.begin(), icon.rgba.end());
      img->width = icon.width;
      img->height = icon.height;
      return ok(resources().allocate(std::shared_ptr<const Image>(std::move(img))));
    }
    return std::nullopt;
  }

 private:
  App& app_;
};

class EventModule final : public Plugin {
 public:
  EventModule(App& app, EventHub& events) : app_(app), events_(events) {}
  std::string_view name() const override { return "event"; }
  std::optional<CommandResult> invoke(std::string_view c, const json& a, const InvokeContext&) override {
    if (c == "listen") {
      // "event" and "handler" are required (at() throws when they are missing); "target" is
      // optional and defaults to any target.
      auto event = a.at("event").get<std::string>();
      return ok(events_.listen(event, target_label(a.value("target", json())), channel_of(a.at("handler"))));
    }
    if (c == "unlisten") {
      // The bool from unlisten is dropped, so unknown or mismatched ids still answer ok.
      events_.unlisten(a.at("event").get<std::string>(), a.at("eventId").get<std::uint64_t>());
      return ok();
    }
    if (c == "emit") {
      app_.emit(a.at("event").get<std::string>(), a.value("payload", json()));
      return ok();
    }
    if (c == "emit_to") {
      auto target = target_label(a.value("target", json()));
      auto event = a.at("event").get<std::string>();
      // A missing target, an "Any" target or an unlabelled object broadcasts exactly like emit.
      if (target.empty()) {
        app_.emit(event, a.value("payload", json()));
      } else {
        app_.emit_to(target, event, a.value("payload", json()));
      }
      return ok();
    }
    return std::nullopt;
  }

 private:
  App& app_;
  EventHub& events_;
};

json geometry_size(const WindowGeometry& g) { return {{"width", g.width}, {"height", g.height}}; }
json geometry_pos(const WindowGeometry& g) { return {{"x", g.x}, {"y", g.y}}; }

template <class T>
std::optional<CommandResult> answer(const Result<T>& r) {
  if (!r.ok()) return r.failure();
  return ok(r.value());
}
std::optional<CommandResult> answer(const Result<void>& r) {
  if (!r.ok()) return r.failure();
  return ok();
}

class WindowModule final : public Plugin {
 public:
  explicit WindowModule(App& app) : app_(app) {}
  std::string_view name() const override { return "window"; }

  std::optional<CommandResult> invoke(std::string_view c, const json& a, const InvokeContext& ctx) override {
    // The commands before the label lookup need no particular window, so they work even when the
    // caller's window is gone.
    if (c == "get_all_windows") {
      json labels = json::array();
      for (auto& w : app_.windows()) labels.push_back(w->label());
      return ok(labels);
    }
    if (c == "available_monitors" || c == "current_monitor" || c == "primary_monitor" || c == "monitor_from_point" ||
        c == "cursor_position") {
      return monitors(c, a, ctx);
    }
    // An explicit string "label" argument picks the window; otherwise it is the window that sent
    // the command.
    std::string label = a.is_object() && a.contains("label") && a["label"].is_string() ? a["label"].get<std::string>()
                                                                                        : ctx.window_label;
    WindowPtr w = app_.get_window(label);
    if (!w) return fail("window not found");
    if (c == "is_visible") return answer(w->is_visible());
    if (c == "is_focused") return answer(w->is_focused());
    if (c == "is_maximized") return answer(w->is_maximized());
    if (c == "is_minimized") return answer(w->is_minimized());
    if (c == "is_fullscreen") return answer(w->is_fullscreen());
    if (c == "title") return answer(w->title());
    if (c == "scale_factor") return answer(w->scale_factor());
    // Flags read from the app configuration. A window missing from it reports the defaults used
    // below: every capability true, always_on_top false.
    const WindowConfig* cfg = config_of(label);
    if (c == "is_resizable") return ok(cfg ? cfg->resizable : true);
    if (c == "is_decorated") return ok(cfg ? cfg->decorations : true);
    if (c == "is_closable") return ok(cfg ? cfg->closable : true);
    if (c == "is_maximizable") return ok(cfg ? cfg->maximizable : true);
    if (c == "is_minimizable") return ok(cfg ? cfg->minimizable : true);
    if (c == "is_always_on_top") return ok(cfg ? cfg->always_on_top : false);
    // Always true; no window state is consulted.
    if (c == "is_enabled") return ok(true);
    if (c == "theme") return ok(theme());
    if (c == "inner_size" || c == "outer_size" || c == "inner_position" || c == "outer_position") {
      // The prefix picks the geometry and the suffix the fields: "outer_position" reads
      // outer_geometry and answers {x, y}.
      auto q = c.starts_with("inner") ? w->inner_geometry() : w->outer_geometry();
      if (!q.ok()) return q.failure();
      return ok(c.ends_with("size") ? geometry_size(q.value()) : geometry_pos(q.value()));
    }
    if (c == "show") return answer(w->show());
    if (c == "hide") return answer(w->hide());
    if (c == "set_focus") return answer(w->set_focus());
    if (c == "center") return answer(w->center());
    if (c == "minimize") return answer(w->minimize());
    if (c == "maximize") return answer(w->maximize());
    if (c == "toggle_maximize" || c == "internal_toggle_maximize") return answer(w->toggle_maximize());
    if (c == "start_dragging") return answer(w->start_dragging());
    if (c == "close") return answer(w->close());
    if (c == "destroy") return answer(w->destroy());
    if (c == "set_size" || c == "set_position") {
      // "value" is required; Physical values are divided by the window scale factor to give
      // logical units, while Logical and plain values pass unchanged.
      const json& v = a.at("value");
      double scale = 1;
      // {Logical: {...}} or {Physical: {...}} or a plain {width,height}/{x,y}
      json inner = v;
      if (v.contains("Physical")) {
        inner = v["Physical"];
        auto s = w->scale_factor();
        // A failed or non-positive scale query falls back to 1. Example: Physical {width: 1600,
        // height: 1200} at scale 2 becomes set_size(800, 600).
        scale = s.ok() && s.value() > 0 ? s.value() : 1;
      } else if (v.contains("Logical")) {
        inner = v["Logical"];
      }
      if (c == "set_size") return answer(w->set_size(inner.at("width").get<double>() / scale, inner.at("height").get<double>() / scale));
      return answer(w->set_position(inner.at("x").get<double>() / scale, inner.at("y").get<double>() / scale));
    }
    return std::nullopt;
  }

 private:
  // Linear search of the configured windows, returning the first with this label; the pointer
  // points into the app's configuration.
  const WindowConfig* config_of(const std::string& label) const {
    for (const auto& w : app_.config().app.windows) {
      if (w.label == label) return &w;
    }
    return nullptr;
  }
  // Reads only GTK's prefer-dark-theme setting, not the desktop's colour scheme.
  static std::string theme() {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "dark" : "light";
  }
  std::optional<CommandResult> monitors(std::string_view c, const json& a, const InvokeContext& ctx) {
    // Stays null when there is no default display; it is filled by the lambda and read once
    // run_on_main has returned.
    json out;
    ctx.run_on_main([&] {
      GdkDisplay* d = gdk_display_get_default();
      if (!d) return;
      // GDK reports monitor geometry in logical pixels; each value is multiplied by the integer
      // scale factor, so a 1920x1080 monitor at scale 2 reports 3840x2160. A null monitor yields
      // null.
      auto describe = [](GdkMonitor* m) -> json {
        if (!m) return nullptr;
        GdkRectangle r, wa;
        gdk_monitor_get_geometry(m, &r);
        gdk_monitor_get_workarea(m, &wa);
        int s = gdk_monitor_get_scale_factor(m);
        const char* model = gdk_monitor_get_model(m);
        return {{"name", model ? json(model) : json()},
                {"size", {{"width", r.width * s}, {"height", r.height * s}}},
                {"position", {{"x", r.x * s}, {"y", r.y * s}}},
                {"workArea", {{"position", {{"x", wa.x * s}, {"y", wa.y * s}}},
                              {"size", {{"width", wa.width * s}, {"height", wa.height * s}}}}},
                {"scaleFactor", s}};
      };
      if (c == "available_monitors") {
        out = json::array();
        for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) out.push_back(describe(gdk_display_get_monitor(d, i)));
      } else if (c == "primary_monitor") {
        GdkMonitor* m = gdk_display_get_primary_monitor(d);
        // With no primary monitor set, the first monitor stands in.
        out = describe(m ? m : gdk_display_get_monitor(d, 0));
      } else if (c == "monitor_from_point") {
        // Missing x or y default to 0.
        out = describe(gdk_display_get_monitor_at_point(d, a.value("x", 0), a.value("y", 0)));
      } else if (c == "cursor_position") {
        GdkDevice* p = gdk_seat_get_pointer(gdk_display_get_default_seat(d));
        int x = 0, y = 0;
        // With no pointer device the position stays 0,0, and it is reported without the scale
        // multiplication used for monitors.
        if (p) gdk_device_get_position(p, nullptr, &x, &y);
        out = {{"x", x}, {"y", y}};
      } else {
        // current_monitor: the monitor holding the caller's window, or the primary one when that
        // window or its GdkWindow does not exist.
        auto w = app_.get_window(ctx.window_label);
        GtkWidget* gw = w ? static_cast<GtkWidget*>(w->gtk_window()) : nullptr;
        GdkWindow* g = gw ? gtk_widget_get_window(gw) : nullptr;
        out = describe(g ? gdk_display_get_monitor_at_window(d, g) : gdk_display_get_primary_monitor(d));
      }
    });
    return ok(out);
  }
  App& app_;
};

class WebviewModule final : public Plugin {
 public:
  explicit WebviewModule(App& app) : app_(app) {}
  std::string_view name() const override { return "webview"; }
  std::optional<CommandResult> invoke(std::string_view c, const json& a, const InvokeContext& ctx) override {
    if (c == "get_all_webviews") {
      json out = json::array();
      // Each window has exactly one web view, which shares the window's label.
      for (auto& w : app_.windows()) out.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
      return ok(out);
    }
    if (c == "create_webview_window") return fail("Creating further windows is not supported");
    std::string label = a.is_object() && a.contains("label") && a["label"].is_string() ? a["label"].get<std::string>()
                                                                                        : ctx.window_label;
    WindowPtr w = app_.get_window(label);
    if (!w) return fail("webview not found");
    // The web view fills its window, so its size is the window's inner size and its position is
    // always the origin.
    if (c == "webview_size") {
      auto q = w->inner_geometry();
      if (!q.ok()) return q.failure();
      return ok(geometry_size(q.value()));
    }
    if (c == "webview_position") return ok(json{{"x", 0}, {"y", 0}});  // fills its window
    if (c == "set_webview_position") return fail("The web view fills its window and cannot be moved");
    if (c == "internal_toggle_devtools") {
      bool shown = false;
      // shown means the inspector was toggled, not that it is now visible. It stays false when
      // there is no web view or developer extras are off.
      ctx.run_on_main([&] {
        auto* view = static_cast<WebKitWebView*>(w->web_view());
        if (!view || !webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view))) return;
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
        // An inspector that is attached, or open in its own web view, is closed; otherwise it is
        // shown.
        if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
          webkit_web_inspector_close(inspector);
        } else {
          webkit_web_inspector_show(inspector);
        }
        shown = true;
      });
      return shown ? ok() : fail("Developer tools are not enabled in this build");
    }
    return std::nullopt;
  }

 private:
  App& app_;
};

// Closes a resource id: first the framework's registry (images, menus), then each plug-in's
// internal "resource_close" until one knows the id. Closing an unknown id is not an error.
class ResourcesModule final : public Plugin {
 public:
  explicit ResourcesModule(const std::vector<PluginPtr>& plugins) : plugins_(plugins) {}
  std::string_view name() const override { return "resources"; }
  std::optional<CommandResult> invoke(std::string_view c, const json& a, const InvokeContext& ctx) override {
    if (c != "close") return std::nullopt;
    // rid must be an unsigned JSON number; negative or fractional ids are rejected here.
    if (!a.is_object() || !a.contains("rid") || !a["rid"].is_number_unsigned()) {
      return fail("missing argument rid (the number of an open resource)");
    }
    auto rid = a["rid"].get<std::uint64_t>();
    if (resources().close(rid)) return ok();
    const json args = {{"rid", rid}};
    for (const auto& p : plugins_) {
      // Plug-ins are asked in order. A plug-in that fails is logged and the search goes on, and
      // only an answer of exactly true ends it.
      auto r = invoke_command(*p, "resource_close", args, ctx);
      if (r && !r->ok()) {
        g_warning("resources: %.*s failed to close %llu: %s", int(p->name().size()), p->name().data(),
                  static_cast<unsigned long long>(rid), r->error().c_str());
      }
      if (r && r->ok() && r->value() == true) return ok();
    }
    return ok();
  }

 private:
  // A reference, so the vector passed to make_framework_modules must outlive this module.
  const std::vector<PluginPtr>& plugins_;
};

}  // namespace

// ResourcesModule walks the separate plugins vector, not the list built here, when it asks for
// resource_close.
std::vector<PluginPtr> make_framework_modules(App& app, EventHub& events, const std::vector<PluginPtr>& plugins) {
  std::vector<PluginPtr> out;
  out.push_back(std::make_unique<AppModule>(app));
  out.push_back(std::make_unique<EventModule>(app, events));
  out.push_back(std::make_unique<WindowModule>(app));
  out.push_back(std::make_unique<WebviewModule>(app));
  out.push_back(plugins::make_path());
  out.push_back(plugins::make_image());
  out.push_back(std::make_unique<ResourcesModule>(plugins));
  out.push_back(make_menu_module(&app));
  out.push_back(plugins::make_tray());
  return out;
}

}  // namespace desktop::detail
