// Application builder, the running application and its windows.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/context.h"
#include "desktop/plugin.h"

namespace desktop {

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// A window of the application. Every method may be called from any thread: off the main
// thread the operation is handed to the main thread and awaited. Each fails with
// "window not found" once the window is gone.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual bool exists() const = 0;  // false once destroyed

  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<std::string> title() = 0;
  virtual Result<WindowGeometry> outer_geometry() = 0;  // frame position and size, physical
  virtual Result<WindowGeometry> inner_geometry() = 0;  // content position and size, physical
  virtual Result<double> scale_factor() = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> center() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> toggle_maximize() = 0;
  virtual Result<void> set_size(double width, double height) = 0;      // logical
  virtual Result<void> set_position(double x, double y) = 0;           // logical
  virtual Result<void> start_dragging() = 0;
  virtual Result<void> close() = 0;    // a close request, as if the user asked
  virtual Result<void> destroy() = 0;  // closes without asking

  // GTK objects (main thread only); null once destroyed.
  virtual void* gtk_window() const = 0;   // GtkWindow*
  virtual void* web_view() const = 0;     // WebKitWebView*
  virtual void* overlay() const = 0;      // GtkOverlay* holding the web view
};
using WindowPtr = std::shared_ptr<Window>;

enum class WindowEventKind { CloseRequested, Focused, Blurred, Resized, Moved, Destroyed };

struct WindowEvent {
  WindowEventKind kind;
  bool focused = false;  // Focused / Blurred
  WindowGeometry geometry;
  // Only meaningful for CloseRequested.
  void prevent_close() const { *prevented_ = true; }
  bool close_prevented() const { return *prevented_; }

  explicit WindowEvent(WindowEventKind k) : kind(k), prevented_(std::make_shared<bool>(false)) {}

 private:
  std::shared_ptr<bool> prevented_;
};

enum class RunEvent { Ready, Reopen, ExitRequested, Exit };

class App;
using SetupHook = std::function<void(App&)>;
// Answers an application command; nullopt: not handled ("Command NAME not found").
using CommandHandler =
    std::function<std::optional<CommandResult>(App&, std::string_view command, const nlohmann::json& args)>;
using WindowEventHandler = std::function<void(Window&, const WindowEvent&)>;
using RunEventHandler = std::function<void(App&, RunEvent)>;

class App {
 public:
  virtual ~App() = default;
  virtual const Config& config() const = 0;
  virtual const PackageInfo& package_info() const = 0;
  virtual const Icon& default_window_icon() const = 0;
  virtual const AppPaths& paths() const = 0;
  virtual const AssetProvider& assets() const = 0;

  virtual WindowPtr get_window(std::string_view label) = 0;
  virtual std::vector<WindowPtr> windows() = 0;

  // Runs fn on the main thread and waits; directly when already there.
  virtual void run_on_main(const std::function<void()>& fn) = 0;
  // Emits an event to every listener ({event, payload}); emit_to limits it to a window label.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  virtual void emit_to(std::string_view target, std::string_view event, const nlohmann::json& payload) = 0;
  // Sends the run event to the run-event handler (e.g. Reopen).
  virtual void send_run_event(RunEvent event) = 0;
  // Ends the event loop and the process with the code.
  [[noreturn]] virtual void exit(int code) = 0;

  // Enters the event loop; creates the configured windows, runs the setup hook; never returns.
  [[noreturn]] virtual void run(RunEventHandler handler) = 0;
};

// Collects the application's parts; build() turns them and a context into the application.
class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(PluginPtr plugin);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  Builder& on_window_event(WindowEventHandler handler);

  // Fails when there is no display or the context is incomplete.
  Result<std::unique_ptr<App>> build(Context context);

  struct Parts;  // defined by the framework

 private:
  std::unique_ptr<Parts> parts_;
};

// True on the thread that runs the event loop.
bool on_main_thread();

}  // namespace desktop
