// The application over GTK 3 and WebKitGTK: assembly, events, the run loop and the bridge's native end.
#include "app_impl.h"

#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "desktop/test_hooks.h"
#include "window.h"

namespace desktop {

namespace detail {

void trace_line(const nlohmann::json& line) {
  const std::string& path = test_hooks::get().trace_commands;
  if (path.empty()) return;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::ofstream out(path, std::ios::app);
  out << line.dump() << "\n";
}

namespace {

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

// Trace of admitted commands for the tests (a test hook): the command name and,
// for the opener, the address it was asked to open. Nothing else of the arguments is written.
void trace_command(const PageMessage& m) {
  nlohmann::json line = {{"cmd", m.command}};
  if (m.command == "plugin:opener|open_url" && m.args.is_object() && m.args.contains("url")) line["url"] = m.args["url"];
  trace_line(line);
}

// Past this, an exit that has not finished (a main loop busy or blocked, a stdio lock held by a
// stuck thread) ends the process as it stands.
constexpr auto kExitDeadline = std::chrono::milliseconds(300);

void arm_exit_deadline(int code) {
  static std::once_flag armed;
  std::call_once(armed, [code] {
    try {
      std::thread([code] {
        std::this_thread::sleep_for(kExitDeadline);
        static constexpr char kLine[] = "the program did not end in time on its way out; ending it now\n";
        (void)!::write(STDERR_FILENO, kLine, sizeof kLine - 1);
        ::_exit(code);
      }).detach();
    } catch (...) {
      ::_exit(code);  // no thread to keep the deadline with
    }
  });
}

}  // namespace

AppImpl::AppImpl(Context ctx, std::unique_ptr<Builder::Parts> parts)
    : ctx_(std::move(ctx)),
      parts_(std::move(parts)),
      paths_(resolve_paths(ctx_.config.identifier)),
      contexts_(ctx_, paths_, test_hooks::get().automation, [this]() -> void* {
        auto w = get_window("main");
        return w ? w->web_view() : nullptr;
      }) {
  modules_ = make_framework_modules(*this, events_, parts_->plugins);
  Bridge::Deps deps;
  deps.admission = ctx_.admission;
  deps.find_plugin = [this](std::string_view name) { return find_plugin(name); };
  deps.app_command = [this](std::string_view cmd, const nlohmann::json& args) -> std::optional<CommandResult> {
    if (!parts_->handler) return std::nullopt;
    return parts_->handler(*this, cmd, args);
  };
  deps.channel_fetch = [this](const nlohmann::json& args) { return channels_.fetch(args); };
  deps.spawn = [this](std::string_view key, std::function<void()> job) { pool_.post(key, std::move(job)); };
  deps.runs_in_place = [this](const Plugin& plugin, std::string_view command) { return runs_in_place(plugin, command); };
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

WindowPtr AppImpl::get_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (auto& w : windows_) {
    if (w->label() == label && w->exists()) return w;
  }
  return nullptr;
}

std::vector<WindowPtr> AppImpl::windows() {
  std::lock_guard lock(windows_mutex_);
  std::vector<WindowPtr> out;
  for (auto& w : windows_) {
    if (w->exists()) out.push_back(w);
  }
  return out;
}

void AppImpl::send_run_event(RunEvent event) {
  post_to_main([this, event] {
    if (run_handler_) run_handler_(*this, event);
  });
}

void AppImpl::exit(int code) {
  exit_code_ = code;
  arm_exit_deadline(code);
  if (on_main_thread()) {
    if (run_handler_) run_handler_(*this, RunEvent::Exit);
    std::fflush(nullptr);
    // No static destructor runs: they would tear down objects that the plug-ins' threads, WebKit's
    // and the bus connection's still use, and one that joins a blocked thread never returns. What
    // must happen at the end is registered with at_quick_exit.
    std::quick_exit(code);
  }
  post_to_main([this] { exit(exit_code_); });
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

Plugin* AppImpl::find_plugin(std::string_view name) const {
  for (auto& p : parts_->plugins) {
    if (p->name() == name) return p.get();
  }
  for (auto& p : modules_) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

void AppImpl::deliver(const std::string& event, const std::optional<std::string>& target, const nlohmann::json& payload) {
  if (event == kPageShortcutsEvent) page_shortcuts_.set(key_chords_from(payload));
  for (auto& p : parts_->plugins) p->on_event(event, payload);
  for (const auto& d : events_.deliveries(event, target)) {
    send_to_channel(d.channel, {{"event", event}, {"id", d.event_id}, {"payload", payload}});
  }
}

bool AppImpl::runs_in_place(const Plugin& plugin, std::string_view command) const {
  // The framework's modules that only call GTK or read tables in memory. Emitting an event shows it
  // to every plug-in's on_event (which may write a file), closing a resource asks the plug-ins, the
  // image module reads files and the tray talks to the session bus: those go to the pool.
  static constexpr std::string_view kInPlace[] = {"app", "event", "window", "webview", "menu", "path"};
  bool module = false;
  for (const auto& m : modules_) module = module || m.get() == &plugin;
  if (!module) return false;
  if (plugin.name() == "event") return command == "listen" || command == "unlisten";
  for (auto name : kInPlace) {
    if (plugin.name() == name) return true;
  }
  return false;
}

void AppImpl::send_to_channel(std::uint64_t channel, const nlohmann::json& message) {
  post_to_main([this, script = channels_.script(channel, message)] {
    auto w = get_window("main");
    if (w) static_cast<WindowImpl*>(w.get())->eval(script);
  });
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

}  // namespace detail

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

namespace {

// Whether a session bus can be reached: a bus address that names a socket that is there, or the
// user's bus in the runtime folder. (GDBus would try to start one through dbus-launch otherwise.)
bool session_bus_reachable() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  auto socket_there = [](const std::string& file) { return g_file_test(file.c_str(), G_FILE_TEST_EXISTS); };
  if (address && *address) {
    std::string_view a = address;
    if (a.starts_with("disabled:")) return false;
    if (a.starts_with("unix:path=")) {
      a.remove_prefix(10);
      return socket_there(std::string(a.substr(0, a.find(','))));
    }
    return true;
  }
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && socket_there(std::string(runtime) + "/bus");
}

// GSettings keeps its values through the desktop's settings service, which lives on the session bus;
// without one every write (the file picker writes its state as it opens) prints warnings on the
// terminal. Settings are then kept in memory for the run; a back end the user chose stays.
void keep_settings_without_session_bus() {
  if (!g_getenv("GSETTINGS_BACKEND") && !session_bus_reachable()) g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
}

}  // namespace

Result<std::unique_ptr<App>> Builder::build(Context context) {
  if (!context.assets) return Failure{"the context has no asset provider"};
  if (!context.admission) return Failure{"the context has no admission check"};
  detail::set_main_thread();
  keep_settings_without_session_bus();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    return Failure{"cannot open the display (is DISPLAY set to a running X server?)"};
  }
  auto app = std::make_unique<detail::AppImpl>(std::move(context), std::move(parts_));
  parts_ = std::make_unique<Parts>();
  for (const auto& p : app->plugins()) p->setup(*app);
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace desktop
