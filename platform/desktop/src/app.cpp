// The application over GTK 3 and WebKitGTK: windows, web views, the app scheme and the bridge.
#include <gtk/gtk.h>
#include <sys/utsname.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <thread>

#include "desktop/app.h"
#include "desktop/bridge.h"
#include "desktop/message.h"
#include "desktop/scripts.h"
#include "desktop/test_hooks.h"
#include "internal.h"

namespace desktop {

namespace {

std::thread::id g_main_thread;

constexpr const char* kScheme = "app";
constexpr const char* kAppOrigin = "app://localhost";
constexpr std::size_t kInlineChannelLimit = 256 * 1024;
// The script world of the bridge script and the event that carries the page's messages to it.
constexpr const char* kBridgeWorld = "desktop-bridge";
constexpr std::string_view kIpcEvent = "desktop:ipc";
// A message longer than kPartChars travels in parts that start with kPartMark.
constexpr char kPartMark = '\x01';
constexpr std::size_t kPartChars = 512 * 1024;
constexpr std::size_t kMaxMessageBytes = std::size_t{2} << 30;

std::string json_for_js(const nlohmann::json& value) {
  // ASCII-only output is safe to embed in a script whatever the text holds.
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

AppPaths resolve_paths(const std::string& identifier) {
  AppPaths p;
  p.app_data = std::filesystem::path(g_get_user_data_dir()) / identifier;
  p.app_config = std::filesystem::path(g_get_user_config_dir()) / identifier;
  p.app_cache = std::filesystem::path(g_get_user_cache_dir()) / identifier;
  const char* dl = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  p.downloads = dl ? std::filesystem::path(dl) : std::filesystem::path(g_get_home_dir()) / "Downloads";
  p.runtime = g_get_user_runtime_dir();
  return p;
}

nlohmann::json os_info() {
  struct utsname u {};
  uname(&u);
  return {{"type", "linux"}, {"family", "unix"},   {"platform", "linux"}, {"arch", u.machine},
          {"version", u.release}, {"eol", "\n"}, {"exeExtension", ""}};
}

// Runs jobs on threads started as work arrives, up to max_threads. Jobs of one key (a command)
// run at most per_key at a time; the rest wait in that key's own queue, so a command that blocks
// (a stalled server, a slow disk) holds a few threads and never starves the other commands.
class WorkPool {
 public:
  WorkPool(unsigned max_threads, unsigned per_key) : max_threads_(max_threads), per_key_(per_key) {}
  void post(std::string_view key, std::function<void()> job) {
    std::lock_guard lock(mutex_);
    Queue& q = queues_[std::string(key)];
    if (q.running >= per_key_) {
      q.waiting.push_back(std::move(job));
      return;
    }
    ++q.running;
    runnable_.push_back({std::string(key), std::move(job)});
    if (idle_ == 0 && threads_ < max_threads_) {
      ++threads_;
      std::thread([this] { work(); }).detach();  // lives as long as the process
    }
    cv_.notify_one();
  }

 private:
  struct Queue {
    std::deque<std::function<void()>> waiting;
    unsigned running = 0;
  };
  struct Job {
    std::string key;
    std::function<void()> run;
  };
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return !runnable_.empty(); });
      --idle_;
      Job job = std::move(runnable_.front());
      runnable_.pop_front();
      lock.unlock();
      try {
        job.run();
      } catch (...) {
        g_warning("bridge: a command job failed outside its handler");
      }
      lock.lock();
      Queue& q = queues_[job.key];
      if (!q.waiting.empty()) {
        runnable_.push_back({job.key, std::move(q.waiting.front())});
        q.waiting.pop_front();
      } else {
        --q.running;
      }
    }
  }
  const unsigned max_threads_, per_key_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, Queue> queues_;
  std::deque<Job> runnable_;
  unsigned threads_ = 0, idle_ = 0;
};

// Trace of admitted commands for the tests (a test hook): the command name and,
// for the opener, the address it was asked to open. Nothing else of the arguments is written.
void trace_command(const PageMessage& m) {
  const std::string& path = test_hooks::get().trace_commands;
  if (path.empty()) return;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::ofstream out(path, std::ios::app);
  nlohmann::json line = {{"cmd", m.command}};
  if (m.command == "plugin:opener|open_url" && m.args.is_object() && m.args.contains("url")) line["url"] = m.args["url"];
  out << line.dump() << "\n";
}

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

struct Builder::Parts {
  std::vector<PluginPtr> plugins;
  SetupHook setup;
  CommandHandler handler;
  std::vector<WindowEventHandler> window_handlers;
};

class AppImpl;

class WindowImpl final : public Window, public std::enable_shared_from_this<WindowImpl> {
 public:
  WindowImpl(AppImpl& app, WindowConfig cfg) : app_(app), cfg_(std::move(cfg)) {}

  void create();  // main thread
  void load();
  void show_initially();

  const std::string& label() const override { return cfg_.label; }
  bool exists() const override { return alive_.load(); }

  Query<bool> is_visible() override { return query<bool>([](GtkWindow* w) { return bool(gtk_widget_get_visible(GTK_WIDGET(w))); }); }
  Query<bool> is_focused() override { return query<bool>([](GtkWindow* w) { return bool(gtk_window_is_active(w)); }); }
  Query<bool> is_maximized() override { return query<bool>([](GtkWindow* w) { return bool(gtk_window_is_maximized(w)); }); }
  Query<bool> is_minimized() override { return query<bool>([](GtkWindow* w) { return has_state(w, GDK_WINDOW_STATE_ICONIFIED); }); }
  Query<bool> is_fullscreen() override { return query<bool>([](GtkWindow* w) { return has_state(w, GDK_WINDOW_STATE_FULLSCREEN); }); }
  Query<std::string> title() override {
    return query<std::string>([](GtkWindow* w) { const char* t = gtk_window_get_title(w); return std::string(t ? t : ""); });
  }
  Query<double> scale_factor() override { return query<double>([](GtkWindow* w) { return double(gtk_widget_get_scale_factor(GTK_WIDGET(w))); }); }
  Query<WindowGeometry> outer_geometry() override {
    return query<WindowGeometry>([](GtkWindow* w) {
      WindowGeometry g;
      int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
      if (gw) {
        GdkRectangle r;
        gdk_window_get_frame_extents(gw, &r);
        g = {r.x * s, r.y * s, r.width * s, r.height * s};
      } else {
        gtk_window_get_position(w, &g.x, &g.y);
        gtk_window_get_size(w, &g.width, &g.height);
        g = {g.x * s, g.y * s, g.width * s, g.height * s};
      }
      return g;
    });
  }
  Query<WindowGeometry> inner_geometry() override {
    return query<WindowGeometry>([this](GtkWindow* w) {
      WindowGeometry g;
      int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
      GtkWidget* content = overlay_ ? GTK_WIDGET(overlay_) : GTK_WIDGET(w);
      GdkWindow* gw = gtk_widget_get_window(content);
      GtkAllocation a;
      gtk_widget_get_allocation(content, &a);
      int x = 0, y = 0;
      if (gw) gdk_window_get_origin(gw, &x, &y);
      if (!gtk_widget_get_has_window(content)) x += a.x, y += a.y;
      g = {x * s, y * s, a.width * s, a.height * s};
      return g;
    });
  }

  Status show() override { return op([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); }); }
  Status hide() override { return op([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); }); }
  Status set_focus() override { return op([](GtkWindow* w) { gtk_window_present_with_time(w, GDK_CURRENT_TIME); }); }
  Status minimize() override { return op([](GtkWindow* w) { gtk_window_iconify(w); }); }
  Status maximize() override { return op([](GtkWindow* w) { gtk_window_maximize(w); }); }
  Status unmaximize() override { return op([](GtkWindow* w) { gtk_window_unmaximize(w); }); }
  Status toggle_maximize() override {
    return op([](GtkWindow* w) { gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w); });
  }
  Status set_size(double width, double height) override {
    if (width < 1 || height < 1) return "Window size must be positive";
    return op([=](GtkWindow* w) {
      if (gtk_widget_get_realized(GTK_WIDGET(w))) gtk_window_resize(w, int(width), int(height));
      else gtk_window_set_default_size(w, int(width), int(height));
    });
  }
  Status set_position(double x, double y) override { return op([=](GtkWindow* w) { gtk_window_move(w, int(x), int(y)); }); }
  Status center() override { return op([](GtkWindow* w) { center_window(w); }); }
  Status start_dragging() override {
    return op([](GtkWindow* w) {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return;
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    });
  }
  Status close() override { return op([](GtkWindow* w) { gtk_window_close(w); }); }
  Status destroy() override { return op([](GtkWindow* w) { gtk_widget_destroy(GTK_WIDGET(w)); }); }

  void* gtk_window() const override { return win_; }
  void* web_view() const override { return view_; }
  void* overlay() const override { return overlay_; }

  // Sends a script to the page; main thread.
  void eval(const std::string& script) {
    if (view_) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  std::uint64_t generation() const { return generation_; }
  const WindowConfig& config() const { return cfg_; }

 private:
  static bool has_state(GtkWindow* w, GdkWindowState s) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    return gw && (gdk_window_get_state(gw) & s);
  }
  static void center_window(GtkWindow* w) {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(d, gw) : gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor(d, 0);
    if (!m) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(m, &area);
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  }

  template <class T, class F>
  Query<T> query(F f);
  template <class F>
  Status op(F f);

  std::string page_init_script() const;
  void install_scripts(WebKitUserContentManager* ucm);
  void on_message(WebKitJavascriptResult* result);
  bool page_is_app(const char* uri) const;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

  friend class AppImpl;
  AppImpl& app_;
  WindowConfig cfg_;
  GtkWindow* win_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  std::atomic<bool> alive_{false};
  std::uint64_t generation_ = 0;
  WindowGeometry last_geometry_;
  // Large messages come in parts, so no single one holds the main thread for long.
  struct Part {
    std::uint64_t next = 0;
    std::string text;
  };
  std::map<std::uint64_t, Part> parts_;
  std::optional<std::string> add_part(const std::string& s);
};

class AppImpl final : public App {
 public:
  AppImpl(Context ctx, std::unique_ptr<Builder::Parts> parts);

  const Config& config() const override { return ctx_.config; }
  const PackageInfo& package_info() const override { return ctx_.package_info; }
  const Icon& default_window_icon() const override { return ctx_.default_window_icon; }
  const AppPaths& paths() const override { return paths_; }
  const AssetProvider& assets() const override { return *ctx_.assets; }

  WindowPtr get_window(std::string_view label) override {
    std::lock_guard lock(windows_mutex_);
    for (auto& w : windows_) {
      if (w->label() == label && w->exists()) return w;
    }
    return nullptr;
  }
  std::vector<WindowPtr> windows() override {
    std::lock_guard lock(windows_mutex_);
    std::vector<WindowPtr> out;
    for (auto& w : windows_) {
      if (w->exists()) out.push_back(w);
    }
    return out;
  }

  void run_on_main(const std::function<void()>& fn) override {
    if (on_main_thread()) {
      fn();
      return;
    }
    struct Call {
      const std::function<void()>* fn;
      std::promise<void> done;
    } call{&fn, {}};
    auto fut = call.done.get_future();
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Call*>(data);
          try {
            (*c->fn)();
            c->done.set_value();
          } catch (...) {
            c->done.set_exception(std::current_exception());
          }
          return G_SOURCE_REMOVE;
        },
        &call);
    fut.get();
  }
  void post_to_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void emit(std::string_view event, const nlohmann::json& payload) override { deliver(std::string(event), std::nullopt, payload); }
  void emit_to(std::string_view target, std::string_view event, const nlohmann::json& payload) override {
    deliver(std::string(event), std::string(target), payload);
  }
  void send_run_event(RunEvent event) override {
    post_to_main([this, event] {
      if (run_handler_) run_handler_(*this, event);
    });
  }
  [[noreturn]] void exit(int code) override {
    exit_code_ = code;
    if (on_main_thread()) {
      if (run_handler_) run_handler_(*this, RunEvent::Exit);
      std::fflush(nullptr);
      std::exit(code);
    }
    post_to_main([this] { exit(exit_code_); });
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  [[noreturn]] void run(RunEventHandler handler) override;

  // The bridge side.
  void send_to_channel(std::uint64_t channel, const nlohmann::json& message);
  // Main thread; the message is read off it.
  void handle_message(WindowImpl& w, std::string text, std::string page_url);
  void window_event(WindowImpl& w, const WindowEvent& e) {
    for (auto& h : parts_->window_handlers) h(w, e);
  }
  void forget_page() { events_.clear(); }
  WebKitWebContext* web_context(bool ephemeral);
  const Context& context() const { return ctx_; }
  bool has_plugin(std::string_view name) const { return find_plugin(name) != nullptr; }
  const std::vector<PluginPtr>& plugins() const { return parts_->plugins; }
  bool automation() const { return automation_; }
  std::optional<std::string> dev_origin() const {
#ifdef DESKTOP_DEV_BUILD
    if (ctx_.config.build.dev_url) return ctx_.config.build.dev_url->origin();
#endif
    return std::nullopt;
  }
  CommandResult fetch_channel_data(const nlohmann::json& args);

 private:
  Plugin* find_plugin(std::string_view name) const {
    for (auto& p : parts_->plugins) {
      if (p->name() == name) return p.get();
    }
    for (auto& p : modules_) {
      if (p->name() == name) return p.get();
    }
    return nullptr;
  }
  void deliver(const std::string& event, const std::optional<std::string>& target, const nlohmann::json& payload) {
    for (auto& p : parts_->plugins) p->on_event(event, payload);
    for (const auto& d : events_.deliveries(event, target)) {
      send_to_channel(d.channel, {{"event", event}, {"id", d.event_id}, {"payload", payload}});
    }
  }

  friend class WindowImpl;
  Context ctx_;
  std::unique_ptr<Builder::Parts> parts_;
  AppPaths paths_;
  detail::EventHub events_;
  std::vector<PluginPtr> modules_;
  std::unique_ptr<Bridge> bridge_;
  // Plug-in commands and the reading of messages; a stalled command keeps at most 16 threads.
  WorkPool pool_{64, 16};
  std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WindowImpl>> windows_;
  RunEventHandler run_handler_;
  std::atomic<int> exit_code_{0};
  WebKitWebContext* context_ = nullptr;
  WebKitWebContext* ephemeral_context_ = nullptr;
  bool automation_ = false;
  std::mutex channel_mutex_;
  std::uint64_t next_channel_data_ = 1;
  std::map<std::uint64_t, std::string> channel_data_;
};

// ---- window ----

template <class T, class F>
Query<T> WindowImpl::query(F f) {
  Query<T> out;
  app_.run_on_main([&] {
    if (!win_) {
      out.error = "window not found";
      return;
    }
    out.value = f(win_);
  });
  return out;
}

template <class F>
Status WindowImpl::op(F f) {
  Status out;
  app_.run_on_main([&] {
    if (!win_) {
      out = "window not found";
      return;
    }
    f(win_);
  });
  return out;
}

bool WindowImpl::page_is_app(const char* uri) const {
  if (!uri) return false;
  std::string_view u(uri);
  auto under = [&](std::string_view origin) {
    return u.size() >= origin.size() && u.substr(0, origin.size()) == origin &&
           (u.size() == origin.size() || u[origin.size()] == '/' || u[origin.size()] == '?' || u[origin.size()] == '#');
  };
  if (under(kAppOrigin)) return true;
  if (auto dev = app_.dev_origin()) return under(*dev);
  return false;
}

std::string WindowImpl::page_init_script() const {
  nlohmann::json plugins = nlohmann::json::object();
  for (const auto& p : app_.plugins()) {
    auto data = p->page_init_data();
    if (!data.is_null()) plugins[std::string(p->name())] = data;
  }
  nlohmann::json init = {{"windowLabel", cfg_.label}, {"os", os_info()}, {"plugins", plugins}};
  std::string s = "(function(){'use strict';";
  s += "const freeze=(o)=>{if(o&&typeof o==='object'){Object.values(o).forEach(freeze);Object.freeze(o);}return o;};";
  s += "Object.defineProperty(window,'__DESKTOP_INIT__',{value:freeze(" + json_for_js(init) + ")});";
  // Messages travel as a DOM event to the bridge script, which runs in a script world of its own
  // in the top frame only; the native handler exists in that world alone, so no other frame can
  // post to it, whatever it knows.
  s += "const doc=document,dispatch=EventTarget.prototype.dispatchEvent,Ev=CustomEvent,stringify=JSON.stringify;let parts=0;";
  s += std::string("const bridged=") + (cfg_.label == "main" ? "true" : "false") + ";";
  s += "Object.defineProperty(window,'__DESKTOP_IPC__',{value:Object.freeze({post(m){";
  s += "if(!bridged)throw new Error('The native bridge is not available in this window');";
  s += "const text='{\"id\":'+stringify(m.id)+',\"cmd\":'+stringify(String(m.cmd))+',\"args\":'+stringify(m.args===undefined?{}:m.args)+'}';";
  s += "const send=(t)=>dispatch.call(doc,new Ev('" + std::string(kIpcEvent) + "',{detail:t}));";
  s += "const max=" + std::to_string(kPartChars) + ";if(text.length<=max){send(text);return;}";
  // Parts never split a surrogate pair, so each converts to UTF-8 on its own.
  s += "const key=++parts,list=[];for(let i=0;i<text.length;){let e=Math.min(i+max,text.length);";
  s += "const c=text.charCodeAt(e-1);if(e<text.length&&c>=0xD800&&c<=0xDBFF)e--;list.push(text.slice(i,e));i=e;}";
  s += "list.forEach((p,n)=>send('\\x01'+key+':'+n+':'+list.length+':'+p));";
  s += "}})});";
  s += "})();";
  return s;
}

void WindowImpl::install_scripts(WebKitUserContentManager* ucm) {
  auto add = [&](std::string_view source) {
    std::string src(source);
    WebKitUserScript* script = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  };
  add(page_init_script());
  if (cfg_.label == "main") {
    // First listener of the window, before any page script: it takes every message event, so
    // no listener of the page sees one.
    std::string bridge = "(function(){'use strict';const h=window.webkit.messageHandlers.desktop;";
    bridge += "const send=h.postMessage.bind(h);window.addEventListener('" + std::string(kIpcEvent) + "',(e)=>{";
    bridge += "e.stopImmediatePropagation();if(typeof e.detail==='string')send(e.detail);},true);})();";
    WebKitUserScript* script =
        webkit_user_script_new_for_world(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  if (app_.config().app.with_global_script) {
    for (const auto& gs : app_.context().global_scripts) add(gs.source);
  }
  if (app_.has_plugin("opener")) add(scripts::link_opener());
  add(scripts::drag_regions());
  for (const auto& p : app_.plugins()) {
    auto s = p->page_script();
    if (!s.empty()) add(s);
  }
  add("try{performance.mark('desktop:scripts-ready')}catch(e){}");
}

void WindowImpl::create() {
  win_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  alive_ = true;
  GtkWindow* w = win_;
  gtk_window_set_title(w, cfg_.title.c_str());
  gtk_window_set_default_size(w, int(cfg_.width), int(cfg_.height));
  if (cfg_.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  if (cfg_.x && cfg_.y) gtk_window_move(w, int(*cfg_.x), int(*cfg_.y));
  GdkGeometry geo{};
  int hints = 0;
  if (cfg_.min_width || cfg_.min_height) {
    geo.min_width = int(cfg_.min_width.value_or(0));
    geo.min_height = int(cfg_.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (cfg_.max_width || cfg_.max_height) {
    geo.max_width = int(cfg_.max_width.value_or(G_MAXSHORT));
    geo.max_height = int(cfg_.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(w, nullptr, &geo, GdkWindowHints(hints));
  gtk_window_set_resizable(w, cfg_.resizable);
  gtk_window_set_decorated(w, cfg_.decorations);
  gtk_window_set_deletable(w, cfg_.closable);
  gtk_window_set_accept_focus(w, cfg_.focusable);
  gtk_window_set_focus_on_map(w, cfg_.focus);
  gtk_window_set_keep_above(w, cfg_.always_on_top);
  gtk_window_set_keep_below(w, cfg_.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(w, cfg_.skip_taskbar);
  if (cfg_.visible_on_all_workspaces) gtk_window_stick(w);
  if (cfg_.maximized) gtk_window_maximize(w);
  if (cfg_.fullscreen) gtk_window_fullscreen(w);
  if (cfg_.theme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", *cfg_.theme == Theme::Dark, nullptr);
  }
  if (cfg_.title_bar_style == TitleBarStyle::Visible && cfg_.hidden_title && cfg_.decorations) {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_widget_show(bar);
    gtk_window_set_titlebar(w, bar);
  }
  // Buttons the window must not offer are taken from the window manager's functions.
  g_signal_connect(w, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     auto* me = static_cast<WindowImpl*>(self);
                     int funcs = GDK_FUNC_ALL;
                     if (!me->cfg_.maximizable) funcs |= GDK_FUNC_MAXIMIZE;
                     if (!me->cfg_.minimizable) funcs |= GDK_FUNC_MINIMIZE;
                     if (!me->cfg_.closable) funcs |= GDK_FUNC_CLOSE;
                     // GDK_FUNC_ALL plus a flag means "all but these".
                     if (funcs != GDK_FUNC_ALL) gdk_window_set_functions(gtk_widget_get_window(widget), GdkWMFunction(funcs));
                   }),
                   this);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  install_scripts(ucm);
  if (cfg_.label == "main") {
    g_signal_connect(ucm, "script-message-received::desktop", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_in_world(ucm, "desktop", kBridgeWorld);
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !cfg_.javascript_disabled);
#ifdef DESKTOP_DEV_BUILD
  bool devtools = cfg_.devtools.value_or(true);
#else
  bool devtools = cfg_.devtools.value_or(false);
#endif
  webkit_settings_set_enable_developer_extras(settings, devtools);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (cfg_.user_agent) webkit_settings_set_user_agent(settings, cfg_.user_agent->c_str());
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(cfg_.incognito),
                                       "user-content-manager", ucm, "settings", settings,
                                       "is-controlled-by-automation", gboolean(app_.automation() && cfg_.label == "main"),
                                       nullptr));
  g_object_unref(ucm);
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  if (!cfg_.drag_drop_enabled) {
    gtk_drag_dest_unset(GTK_WIDGET(view_));
  }

  overlay_ = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(overlay_));
  gtk_widget_show_all(GTK_WIDGET(overlay_));

  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), this);
}

void WindowImpl::load() {
  std::string url = cfg_.url;
  if (url.find("://") == std::string::npos) {
    if (url.empty() || url[0] != '/') url = "/" + url;
    url = app_.dev_origin().value_or(kAppOrigin) + url;
  }
  webkit_web_view_load_uri(view_, url.c_str());
}

void WindowImpl::show_initially() {
  if (!win_ || !cfg_.visible) return;
  if (cfg_.focus) {
    gtk_window_present(win_);
  } else {
    gtk_widget_show(GTK_WIDGET(win_));
  }
}

gboolean WindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  auto keep = me->shared_from_this();
  WindowEvent e(WindowEventKind::CloseRequested);
  me->app_.window_event(*me, e);
  me->app_.emit_to(me->label(), "desktop://close-requested", nullptr);
  if (!e.close_prevented() && me->win_) gtk_widget_destroy(GTK_WIDGET(me->win_));
  return TRUE;
}

gboolean WindowImpl::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  WindowEvent e(WindowEventKind::Focused);
  e.focused = true;
  me->app_.window_event(*me, e);
  me->app_.emit_to(me->label(), "desktop://focus", nullptr);
  return FALSE;
}

gboolean WindowImpl::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  WindowEvent e(WindowEventKind::Blurred);
  me->app_.window_event(*me, e);
  me->app_.emit_to(me->label(), "desktop://blur", nullptr);
  return FALSE;
}

gboolean WindowImpl::on_configure(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  const GdkEventConfigure& c = event->configure;
  WindowGeometry g{c.x, c.y, c.width, c.height};
  if (g.width != me->last_geometry_.width || g.height != me->last_geometry_.height) {
    WindowEvent e(WindowEventKind::Resized);
    e.geometry = g;
    me->app_.window_event(*me, e);
    me->app_.emit_to(me->label(), "desktop://resize", {{"width", g.width}, {"height", g.height}});
  }
  if (g.x != me->last_geometry_.x || g.y != me->last_geometry_.y) {
    WindowEvent e(WindowEventKind::Moved);
    e.geometry = g;
    me->app_.window_event(*me, e);
    me->app_.emit_to(me->label(), "desktop://move", {{"x", g.x}, {"y", g.y}});
  }
  me->last_geometry_ = g;
  return FALSE;
}

void WindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  auto keep = me->shared_from_this();
  me->alive_ = false;
  me->win_ = nullptr;
  me->view_ = nullptr;
  me->overlay_ = nullptr;
  WindowEvent e(WindowEventKind::Destroyed);
  me->app_.window_event(*me, e);
  if (me->cfg_.label == "main") me->app_.forget_page();
}

gboolean WindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view u = uri ? uri : "";
  // about:srcdoc only ever loads into a frame; about:blank is refused too, as the top frame could
  // be sent there (by a frame allowed to navigate it) and would leave the application.
  if (me->page_is_app(uri) || u == "about:srcdoc") return FALSE;
  g_message("refused navigation to another origin: %s", uri ? uri : "(none)");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* WindowImpl::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void WindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) {
    ++me->generation_;
    me->parts_.clear();
    if (me->cfg_.label == "main") me->app_.forget_page();
  }
}

void WindowImpl::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  static_cast<WindowImpl*>(self)->on_message(result);
}

void WindowImpl::on_message(WebKitJavascriptResult* result) {
  // Only the top frame of "main" showing a page of the app scheme reaches the bridge: the handler
  // lives in the bridge script's world, which only the top frame has.
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  if (!view_ || cfg_.label != "main" || !page_is_app(uri)) {
    g_warning("bridge: message from a page that is not the application's refused");
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string s(text ? text : "");
  g_free(text);
  if (!s.empty() && s[0] == kPartMark) {
    if (auto whole = add_part(s)) app_.handle_message(*this, std::move(*whole), uri);
    return;
  }
  app_.handle_message(*this, std::move(s), uri);
}

std::optional<std::string> WindowImpl::add_part(const std::string& s) {
  // "\x01<key>:<index>:<count>:<text>", the parts of one message in order.
  unsigned long long key = 0, index = 0, count = 0;
  int used = 0;
  if (std::sscanf(s.c_str() + 1, "%llu:%llu:%llu:%n", &key, &index, &count, &used) != 3 || used <= 0) return std::nullopt;
  auto& part = parts_[key];
  if (index != part.next || count == 0 || index >= count || part.text.size() + s.size() > kMaxMessageBytes) {
    parts_.erase(key);
    g_warning("bridge: a message arrived out of order or too large and was dropped");
    return std::nullopt;
  }
  part.text.append(s, std::size_t(used) + 1, std::string::npos);
  if (++part.next < count) return std::nullopt;
  std::string whole = std::move(part.text);
  parts_.erase(key);
  return whole;
}

// ---- application ----

AppImpl::AppImpl(Context ctx, std::unique_ptr<Builder::Parts> parts)
    : ctx_(std::move(ctx)), parts_(std::move(parts)), paths_(resolve_paths(ctx_.config.identifier)) {
  automation_ = test_hooks::get().automation;
  modules_ = detail::make_framework_modules(*this, events_, parts_->plugins);
  Bridge::Deps deps;
  deps.admission = ctx_.admission;
  deps.find_plugin = [this](std::string_view name) { return find_plugin(name); };
  deps.app_command = [this](std::string_view cmd, const nlohmann::json& args) -> std::optional<CommandResult> {
    if (!parts_->handler) return std::nullopt;
    return parts_->handler(*this, cmd, args);
  };
  deps.channel_fetch = [this](const nlohmann::json& args) { return fetch_channel_data(args); };
  deps.spawn = [this](std::string_view key, std::function<void()> job) { pool_.post(key, std::move(job)); };
  deps.make_context = [this](const acl::Grant& grant, const PageMessage& m) {
    return InvokeContext{
        grant,
        m.window_label,
        paths_,
        [this](std::uint64_t channel, const nlohmann::json& message) { send_to_channel(channel, message); },
        [this](const std::function<void()>& fn) { run_on_main(fn); },
        [this](std::string_view event, const nlohmann::json& payload) { emit(event, payload); },
    };
  };
  if (!test_hooks::get().trace_commands.empty()) deps.on_admitted = trace_command;
  bridge_ = std::make_unique<Bridge>(std::move(deps));
}

WebKitWebContext* AppImpl::web_context(bool ephemeral) {
  WebKitWebContext*& slot = ephemeral ? ephemeral_context_ : context_;
  if (slot) return slot;
  WebKitWebsiteDataManager* data;
  if (ephemeral) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    auto base = (paths_.app_data / "webview").string();
    auto cache = (paths_.app_cache / "webview").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
  }
  slot = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(
      slot, kScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        auto* me = static_cast<AppImpl*>(self);
        const char* path = webkit_uri_scheme_request_get_path(request);
        auto answer = serve_asset(*me->ctx_.assets, path ? path : "/");
        if (!answer) {
          GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found");
          webkit_uri_scheme_request_finish_error(request, err);
          g_error_free(err);
          return;
        }
        gsize size = answer->body.size();
        gpointer bytes = g_memdup2(answer->body.data(), size);
        GInputStream* stream = g_memory_input_stream_new_from_data(bytes, gssize(size), g_free);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
        webkit_uri_scheme_response_set_status(response, guint(answer->status), nullptr);
        webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(headers, "Content-Type", answer->content_type.c_str());
        for (const auto& [k, v] : answer->headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
        for (const auto& [k, v] : me->ctx_.config.app.security.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(slot);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  if (const char* cert_path = env("QW_TRUSTED_CERT")) {
    const char* host = env("QW_TRUSTED_CERT_HOST");
    GError* err = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_path, &err);
    if (cert) {
      webkit_web_context_allow_tls_certificate_for_host(slot, cert, host ? host : "localhost");
      g_object_unref(cert);
    } else {
      g_warning("QW_TRUSTED_CERT: cannot read the certificate %s: %s (it is not trusted)", cert_path, err->message);
      g_error_free(err);
    }
  }
  if (automation_ && !ephemeral) {
    webkit_web_context_set_automation_allowed(slot, TRUE);
    g_signal_connect(slot, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* me = static_cast<AppImpl*>(self);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, me->ctx_.package_info.package_name.c_str());
                       const auto& v = me->ctx_.package_info.version;
                       webkit_application_info_set_version(info, guint64(v.major), guint64(v.minor), guint64(v.patch));
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer app) -> WebKitWebView* {
                                          auto w = static_cast<AppImpl*>(app)->get_window("main");
                                          return w ? static_cast<WebKitWebView*>(w->web_view()) : nullptr;
                                        }),
                                        self);
                     }),
                     this);
  }
  return slot;
}

void AppImpl::handle_message(WindowImpl& w, std::string text, std::string page_url) {
  std::weak_ptr<WindowImpl> weak = w.shared_from_this();
  const std::uint64_t generation = w.generation();
  const std::string label = w.label();
  auto job = [this, weak, generation, label, text = std::move(text), page_url = std::move(page_url)]() mutable {
    ParsedMessage parsed = parse_page_message(std::move(text));
    const nlohmann::json id = parsed.id;
    Reply reply = [this, weak, generation, id](bool ok, const nlohmann::json& value) {
      std::string script = "window.__DESKTOP__&&window.__DESKTOP__.core.__resolve(" + json_for_js(id) + "," +
                           (ok ? "true" : "false") + "," + json_for_js(value) + ")";
      post_to_main([weak, generation, script = std::move(script)] {
        auto win = weak.lock();
        if (win && win->generation() == generation) win->eval(script);
      });
    };
    if (!parsed.error.empty()) {
      g_warning("bridge: %s", parsed.error.c_str());
      if (!id.is_null()) reply(false, parsed.error);
      return;
    }
    auto m = std::make_shared<PageMessage>();
    m->command = std::move(parsed.command);
    m->args = std::move(parsed.args);
    m->window_label = label;
    m->webview_label = label;
    m->page_url = std::move(page_url);
    m->local_origin = true;  // checked before: the page is one of the application's own
    if (acl::split_command(m->command).is_plugin) {
      bridge_->dispatch(std::move(*m), reply);
    } else {
      // The application's own commands are answered on the main thread.
      post_to_main([this, m, reply] { bridge_->dispatch(std::move(*m), reply); });
    }
  };
  pool_.post("bridge:read", std::move(job));
}

void AppImpl::send_to_channel(std::uint64_t channel, const nlohmann::json& message) {
  std::string payload = json_for_js(message);
  if (payload.size() > kInlineChannelLimit) {
    std::lock_guard lock(channel_mutex_);
    std::uint64_t key = next_channel_data_++;
    channel_data_[key] = std::move(payload);
    payload = json_for_js({{"__fetch", key}});
  }
  std::string script = "window.__DESKTOP__&&window.__DESKTOP__.core.__channel(" + std::to_string(channel) + "," + payload + ")";
  post_to_main([this, script] {
    auto w = get_window("main");
    if (w) static_cast<WindowImpl*>(w.get())->eval(script);
  });
}

CommandResult AppImpl::fetch_channel_data(const nlohmann::json& args) {
  const auto key = channel_fetch_key(args);
  if (const auto* why = std::get_if<std::string>(&key)) return Failure{*why};
  std::string text;
  {
    std::lock_guard lock(channel_mutex_);
    auto it = channel_data_.find(std::get<std::uint64_t>(key));
    if (it == channel_data_.end()) return Failure{"no channel data under this key"};
    text = std::move(it->second);
    channel_data_.erase(it);
  }
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return Failure{"the channel data under this key could not be read"};
  return value;
}

void AppImpl::run(RunEventHandler handler) {
  run_handler_ = std::move(handler);
  std::vector<std::shared_ptr<WindowImpl>> created;
  for (const auto& cfg : ctx_.config.app.windows) {
    if (!cfg.create) continue;
    auto w = std::make_shared<WindowImpl>(*this, cfg);
    w->create();
    {
      std::lock_guard lock(windows_mutex_);
      windows_.push_back(w);
    }
    created.push_back(w);
  }
  if (parts_->setup) parts_->setup(*this);
  for (auto& w : created) {
    w->load();
    w->show_initially();
  }
  if (run_handler_) run_handler_(*this, RunEvent::Ready);
  gtk_main();
  exit(exit_code_);
}

// ---- builder ----

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(PluginPtr plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  parts_->handler = std::move(handler);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  parts_->window_handlers.push_back(std::move(handler));
  return *this;
}

Builder::Built Builder::build(Context context) {
  if (!context.assets) return {nullptr, "the context has no asset provider"};
  if (!context.admission) return {nullptr, "the context has no admission check"};
  g_main_thread = std::this_thread::get_id();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    return {nullptr, "cannot open the display (is DISPLAY set to a running X server?)"};
  }
  auto app = std::make_unique<AppImpl>(std::move(context), std::move(parts_));
  parts_ = std::make_unique<Parts>();
  for (const auto& p : app->plugins()) p->setup(*app);
  return {std::move(app), {}};
}

}  // namespace desktop
