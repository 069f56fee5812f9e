// The framework's own modules, reached by "plugin:<module>|<command>" like any plug-in.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "internal.h"

#ifdef DESKTOP_HAVE_PLUGIN_IMAGE
#include "image.h"
#endif
#ifdef DESKTOP_HAVE_PLUGIN_PATH
#include "path.h"
#endif

namespace desktop::detail {

using nlohmann::json;

// ---- events ----

std::uint64_t EventHub::listen(std::string event, std::string target, std::uint64_t channel) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_++;
  listeners_[id] = {std::move(event), std::move(target), channel};
  return id;
}

bool EventHub::unlisten(const std::string& event, std::uint64_t event_id) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event_id);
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
    if (target && !l.target.empty() && l.target != *target) continue;
    out.push_back({l.channel, id});
  }
  return out;
}

void EventHub::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

// ---- resources ----

std::uint64_t ResourceTable::add(std::shared_ptr<Image> image) {
  std::lock_guard lock(mutex_);
  std::uint64_t rid = next_++;
  images_[rid] = std::move(image);
  return rid;
}

std::shared_ptr<Image> ResourceTable::image(std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = images_.find(rid);
  return it == images_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  return images_.erase(rid) > 0;
}

namespace {

std::shared_ptr<Image> from_pixbuf(GdkPixbuf* pb) {
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pb) ? GDK_PIXBUF(g_object_ref(pb)) : gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
  auto img = std::make_shared<Image>();
  img->width = std::uint32_t(gdk_pixbuf_get_width(rgba));
  img->height = std::uint32_t(gdk_pixbuf_get_height(rgba));
  int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* px = gdk_pixbuf_read_pixels(rgba);
  img->rgba.reserve(std::size_t(img->width) * img->height * 4);
  for (std::uint32_t y = 0; y < img->height; ++y) {
    img->rgba.insert(img->rgba.end(), px + std::size_t(y) * stride, px + std::size_t(y) * stride + img->width * 4);
  }
  g_object_unref(rgba);
  return img;
}

}  // namespace

std::shared_ptr<Image> decode_image(const std::vector<std::uint8_t>& bytes, std::string& error) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* err = nullptr;
  std::shared_ptr<Image> out;
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &err) && gdk_pixbuf_loader_close(loader, &err)) {
    if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) out = from_pixbuf(pb);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  if (!out) error = err ? err->message : "the image could not be decoded";
  if (err) g_error_free(err);
  g_object_unref(loader);
  return out;
}

std::shared_ptr<Image> load_image_file(const std::string& path, std::string& error) {
  GError* err = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(path.c_str(), &err);
  if (!pb) {
    error = err ? err->message : "the image could not be read";
    if (err) g_error_free(err);
    return nullptr;
  }
  auto img = from_pixbuf(pb);
  g_object_unref(pb);
  return img;
}

namespace {

std::optional<CommandResult> fail(std::string text) { return CommandResult{Failure{std::move(text)}}; }
std::optional<CommandResult> ok(json value = nullptr) { return CommandResult{std::move(value)}; }

std::uint64_t channel_of(const json& handler) {
  if (handler.is_object() && handler.contains("__channel")) return handler["__channel"].get<std::uint64_t>();
  if (handler.is_number_unsigned()) return handler.get<std::uint64_t>();
  throw std::invalid_argument("handler must be a channel");
}

std::string target_label(const json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object()) {
    if (target.value("kind", "") == "Any") return {};
    if (target.contains("label") && target["label"].is_string()) return target["label"].get<std::string>();
  }
  return {};
}

std::vector<std::uint8_t> bytes_of(const json& v) {
  std::vector<std::uint8_t> out;
  if (!v.is_array()) throw std::invalid_argument("bytes must be an array of numbers");
  out.reserve(v.size());
  for (const auto& b : v) out.push_back(b.get<std::uint8_t>());
  return out;
}

class AppModule final : public Plugin {
 public:
  AppModule(App& app, ResourceTable& res) : app_(app), res_(res) {}
  std::string_view name() const override { return "app"; }
  std::optional<CommandResult> invoke(std::string_view c, const json&, const InvokeContext&) override {
    if (c == "name") return ok(app_.package_info().name);
    if (c == "version") return ok(app_.package_info().version.to_string());
    if (c == "identifier") return ok(app_.config().identifier);
    if (c == "app_framework_version") return ok(std::string(kFrameworkVersion));
    if (c == "bundle_type") return ok(nullptr);  // an unpackaged build
    if (c == "default_window_icon") {
      const Icon& icon = app_.default_window_icon();
      if (icon.rgba.empty()) return ok(nullptr);
#ifdef DESKTOP_HAVE_PLUGIN_IMAGE
      auto img = std::make_shared<plugins::image::Image>();
      img->rgba.assign(icon.rgba.begin(), icon.rgba.end());
      img->width = icon.width;
      img->height = icon.height;
      return ok(plugins::image::table().add(std::move(img)));
#else
      auto img = std::make_shared<Image>();
      img->rgba.assign(icon.rgba.begin(), icon.rgba.end());
      img->width = icon.width;
      img->height = icon.height;
      return ok(res_.add(std::move(img)));
#endif
    }
    return std::nullopt;
  }

 private:
  App& app_;
  ResourceTable& res_;
};

class EventModule final : public Plugin {
 public:
  EventModule(App& app, EventHub& events) : app_(app), events_(events) {}
  std::string_view name() const override { return "event"; }
  std::optional<CommandResult> invoke(std::string_view c, const json& a, const InvokeContext&) override {
    if (c == "listen") {
      auto event = a.at("event").get<std::string>();
      return ok(events_.listen(event, target_label(a.value("target", json())), channel_of(a.at("handler"))));
    }
    if (c == "unlisten") {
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
std::optional<CommandResult> answer(const Query<T>& q) {
  if (!q.ok()) return fail(*q.error);
  return ok(q.value);
}
std::optional<CommandResult> answer(const Status& s) { return s ? fail(*s) : ok(); }

class WindowModule final : public Plugin {
 public:
  explicit WindowModule(App& app) : app_(app) {}
  std::string_view name() const override { return "window"; }

  std::optional<CommandResult> invoke(std::string_view c, const json& a, const InvokeContext& ctx) override {
    if (c == "get_all_windows") {
      json labels = json::array();
      for (auto& w : app_.windows()) labels.push_back(w->label());
      return ok(labels);
    }
    if (c == "available_monitors" || c == "current_monitor" || c == "primary_monitor" || c == "monitor_from_point" ||
        c == "cursor_position") {
      return monitors(c, a, ctx);
    }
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
    const WindowConfig* cfg = config_of(label);
    if (c == "is_resizable") return ok(cfg ? cfg->resizable : true);
    if (c == "is_decorated") return ok(cfg ? cfg->decorations : true);
    if (c == "is_closable") return ok(cfg ? cfg->closable : true);
    if (c == "is_maximizable") return ok(cfg ? cfg->maximizable : true);
    if (c == "is_minimizable") return ok(cfg ? cfg->minimizable : true);
    if (c == "is_always_on_top") return ok(cfg ? cfg->always_on_top : false);
    if (c == "is_enabled") return ok(true);
    if (c == "theme") return ok(theme());
    if (c == "inner_size" || c == "outer_size" || c == "inner_position" || c == "outer_position") {
      auto q = c.starts_with("inner") ? w->inner_geometry() : w->outer_geometry();
      if (!q.ok()) return fail(*q.error);
      return ok(c.ends_with("size") ? geometry_size(q.value) : geometry_pos(q.value));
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
      const json& v = a.at("value");
      double scale = 1;
      // {Logical: {...}} or {Physical: {...}} or a plain {width,height}/{x,y}
      json inner = v;
      if (v.contains("Physical")) {
        inner = v["Physical"];
        auto s = w->scale_factor();
        scale = s.ok() && s.value > 0 ? s.value : 1;
      } else if (v.contains("Logical")) {
        inner = v["Logical"];
      }
      if (c == "set_size") return answer(w->set_size(inner.at("width").get<double>() / scale, inner.at("height").get<double>() / scale));
      return answer(w->set_position(inner.at("x").get<double>() / scale, inner.at("y").get<double>() / scale));
    }
    return std::nullopt;
  }

 private:
  const WindowConfig* config_of(const std::string& label) const {
    for (const auto& w : app_.config().app.windows) {
      if (w.label == label) return &w;
    }
    return nullptr;
  }
  static std::string theme() {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "dark" : "light";
  }
  std::optional<CommandResult> monitors(std::string_view c, const json& a, const InvokeContext& ctx) {
    json out;
    ctx.run_on_main([&] {
      GdkDisplay* d = gdk_display_get_default();
      if (!d) return;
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
        out = describe(m ? m : gdk_display_get_monitor(d, 0));
      } else if (c == "monitor_from_point") {
        out = describe(gdk_display_get_monitor_at_point(d, a.value("x", 0), a.value("y", 0)));
      } else if (c == "cursor_position") {
        GdkDevice* p = gdk_seat_get_pointer(gdk_display_get_default_seat(d));
        int x = 0, y = 0;
        if (p) gdk_device_get_position(p, nullptr, &x, &y);
        out = {{"x", x}, {"y", y}};
      } else {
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
      for (auto& w : app_.windows()) out.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
      return ok(out);
    }
    if (c == "create_webview_window") return fail("Creating further windows is not supported");
    std::string label = a.is_object() && a.contains("label") && a["label"].is_string() ? a["label"].get<std::string>()
                                                                                        : ctx.window_label;
    WindowPtr w = app_.get_window(label);
    if (!w) return fail("webview not found");
    if (c == "webview_size") {
      auto q = w->inner_geometry();
      return q.ok() ? ok(geometry_size(q.value)) : fail(*q.error);
    }
    if (c == "webview_position") return ok(json{{"x", 0}, {"y", 0}});  // fills its window
    if (c == "set_webview_position") return fail("The web view fills its window and cannot be moved");
    if (c == "internal_toggle_devtools") {
      bool shown = false;
      ctx.run_on_main([&] {
        auto* view = static_cast<WebKitWebView*>(w->web_view());
        if (!view || !webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view))) return;
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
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

// Closes a resource id: first the framework's own tables (images, menus), then each plug-in's
// internal "resource_close" until one knows the id. Closing an unknown id is not an error.
class ResourcesModule final : public Plugin {
 public:
  ResourcesModule(ResourceTable& res, const std::vector<PluginPtr>& plugins) : res_(res), plugins_(plugins) {}
  std::string_view name() const override { return "resources"; }
  std::optional<CommandResult> invoke(std::string_view c, const json& a, const InvokeContext& ctx) override {
    if (c != "close") return std::nullopt;
    if (!a.is_object() || !a.contains("rid") || !a["rid"].is_number_unsigned()) {
      return fail("missing argument rid (the number of an open resource)");
    }
    auto rid = a["rid"].get<std::uint64_t>();
    if (res_.close(rid)) return ok();
#ifdef DESKTOP_HAVE_PLUGIN_IMAGE
    if (plugins::image::table().close(rid)) return ok();
#endif
    if (menu_close(rid)) return ok();
    const json args = {{"rid", rid}};
    for (const auto& p : plugins_) {
      std::optional<CommandResult> r;
      try {
        r = p->invoke("resource_close", args, ctx);
      } catch (const std::exception& e) {
        g_warning("resources: %.*s failed to close %llu: %s", int(p->name().size()), p->name().data(),
                  static_cast<unsigned long long>(rid), e.what());
        continue;
      }
      if (r && std::holds_alternative<json>(*r) && std::get<json>(*r) == true) return ok();
    }
    return ok();
  }

 private:
  ResourceTable& res_;
  const std::vector<PluginPtr>& plugins_;
};

class ImageModule final : public Plugin {
 public:
  explicit ImageModule(ResourceTable& res) : res_(res) {}
  std::string_view name() const override { return "image"; }
  std::optional<CommandResult> invoke(std::string_view c, const json& a, const InvokeContext&) override {
    if (c == "new") {
      auto img = std::make_shared<Image>();
      img->rgba = bytes_of(a.at("rgba"));
      img->width = a.at("width").get<std::uint32_t>();
      img->height = a.at("height").get<std::uint32_t>();
      if (img->rgba.size() != std::size_t(img->width) * img->height * 4) {
        return fail("rgba must hold width * height * 4 bytes");
      }
      return ok(res_.add(std::move(img)));
    }
    if (c == "from_bytes" || c == "from_path") {
      std::string error;
      auto img = c == "from_bytes" ? decode_image(bytes_of(a.at("bytes")), error)
                                   : load_image_file(a.at("path").get<std::string>(), error);
      if (!img) return fail(error);
      return ok(res_.add(std::move(img)));
    }
    if (c == "rgba" || c == "size") {
      auto img = res_.image(a.at("rid").get<std::uint64_t>());
      if (!img) return fail("image not found");
      if (c == "size") return ok(json{{"width", img->width}, {"height", img->height}});
      return ok(img->rgba);
    }
    return std::nullopt;
  }

 private:
  ResourceTable& res_;
};

// Folders by the page's base-directory numbers.
std::optional<std::filesystem::path> base_directory(int n, const AppPaths& p) {
  auto special = [](GUserDirectory d) -> std::optional<std::filesystem::path> {
    const char* s = g_get_user_special_dir(d);
    if (!s) return std::nullopt;
    return std::filesystem::path(s);
  };
  std::filesystem::path home = g_get_home_dir();
  switch (n) {
    case 1: return special(G_USER_DIRECTORY_MUSIC);
    case 2: return std::filesystem::path(g_get_user_cache_dir());
    case 3: return std::filesystem::path(g_get_user_config_dir());
    case 4: case 5: return std::filesystem::path(g_get_user_data_dir());
    case 6: return special(G_USER_DIRECTORY_DOCUMENTS);
    case 7: return p.downloads;
    case 8: return special(G_USER_DIRECTORY_PICTURES);
    case 9: return special(G_USER_DIRECTORY_PUBLIC_SHARE);
    case 10: return special(G_USER_DIRECTORY_VIDEOS);
    case 11: return std::filesystem::path("/proc/self/exe").parent_path();
    case 12: return std::filesystem::path(g_get_tmp_dir());
    case 13: return p.app_config;
    case 14: case 15: return p.app_data;
    case 16: return p.app_cache;
    case 17: return p.app_data / "logs";
    case 18: return special(G_USER_DIRECTORY_DESKTOP);
    case 19: return home / ".local/bin";
    case 20: return std::filesystem::path(g_get_user_data_dir()) / "fonts";
    case 21: return home;
    case 22: return p.runtime;
    case 23: return special(G_USER_DIRECTORY_TEMPLATES);
    default: return std::nullopt;
  }
}

class PathModule final : public Plugin {
 public:
  std::string_view name() const override { return "path"; }
  std::optional<CommandResult> invoke(std::string_view c, const json& a, const InvokeContext& ctx) override {
    namespace fs = std::filesystem;
    if (c == "resolve_directory") {
      auto dir = base_directory(a.at("directory").get<int>(), ctx.paths);
      if (!dir) return fail("unknown base directory");
      fs::path p = *dir;
      if (a.contains("path") && a["path"].is_string()) p /= a["path"].get<std::string>();
      return ok(p.lexically_normal().string());
    }
    if (c == "join" || c == "resolve") {
      fs::path p = c == "resolve" ? fs::current_path() : fs::path();
      for (const auto& part : a.at("paths")) p /= part.get<std::string>();
      return ok(p.lexically_normal().string());
    }
    const std::string path = a.at("path").get<std::string>();
    fs::path p(path);
    if (c == "normalize") return ok(p.lexically_normal().string());
    if (c == "is_absolute") return ok(p.is_absolute());
    if (c == "basename") {
      std::string base = p.has_filename() ? p.filename().string() : p.parent_path().filename().string();
      if (a.contains("ext") && a["ext"].is_string()) {
        auto ext = a["ext"].get<std::string>();
        if (base.size() > ext.size() && base.ends_with(ext)) base.resize(base.size() - ext.size());
      }
      return ok(base);
    }
    if (c == "dirname") return ok(p.parent_path().string());
    if (c == "extname") {
      auto ext = p.extension().string();
      if (ext.empty()) return fail("Couldn't get the extension of the file");
      return ok(ext.substr(1));
    }
    return std::nullopt;
  }
};

// Names the page may call whose services are not here yet: they know no command.
class PlaceholderModule final : public Plugin {
 public:
  explicit PlaceholderModule(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  std::optional<CommandResult> invoke(std::string_view, const json&, const InvokeContext&) override { return std::nullopt; }

 private:
  std::string name_;
};

}  // namespace

std::vector<PluginPtr> make_framework_modules(App& app, EventHub& events, ResourceTable& resources,
                                              const std::vector<PluginPtr>& plugins) {
  std::vector<PluginPtr> out;
  out.push_back(std::make_unique<AppModule>(app, resources));
  out.push_back(std::make_unique<EventModule>(app, events));
  out.push_back(std::make_unique<WindowModule>(app));
  out.push_back(std::make_unique<WebviewModule>(app));
#ifdef DESKTOP_HAVE_PLUGIN_PATH
  out.push_back(plugins::make_path());
#else
  out.push_back(std::make_unique<PathModule>());
#endif
#ifdef DESKTOP_HAVE_PLUGIN_IMAGE
  out.push_back(plugins::make_image());
#else
  out.push_back(std::make_unique<ImageModule>(resources));
#endif
  out.push_back(std::make_unique<ResourcesModule>(resources, plugins));
  out.push_back(make_menu_module(&app));
  out.push_back(std::make_unique<PlaceholderModule>("tray"));
  return out;
}

}  // namespace desktop::detail
