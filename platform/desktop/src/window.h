// A window of the application: the GTK window, its web view and the page's scripts.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app.h"
#include "bridge/page_channel.h"
#include "desktop/bridge.h"

namespace desktop::detail {

class AppImpl;

// Implements the public Window interface over GTK and WebKit handles. enable_shared_from_this lets
// its own methods hand out shared owners of the object, which works only once a shared_ptr already
// owns it.
class WindowImpl final : public Window, public std::enable_shared_from_this<WindowImpl> {
 public:
  // Only stores the app reference and the config. The widget pointers stay null from construction
  // until they are set, so the pointer getters and eval() see null before then.
  WindowImpl(AppImpl& app, WindowConfig cfg) : app_(app), cfg_(std::move(cfg)) {}

  void create();  // main thread
  void load();
  void show_initially();

  const std::string& label() const override { return cfg_.label; }
  // alive_ is atomic, so this reads it without a lock. It starts false.
  bool exists() const override { return alive_.load(); }

  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<bool> is_maximized() override;
  Result<bool> is_minimized() override;
  Result<bool> is_fullscreen() override;
  Result<std::string> title() override;
  Result<double> scale_factor() override;
  Result<WindowGeometry> outer_geometry() override;
  Result<WindowGeometry> inner_geometry() override;

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> minimize() override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> toggle_maximize() override;
  Result<void> set_size(double width, double height) override;
  Result<void> set_position(double x, double y) override;
  Result<void> center() override;
  Result<void> start_dragging() override;
  Result<void> close() override;
  Result<void> destroy() override;

  // The handles are returned untyped as void*. Callers cast them back to GtkWindow, WebKitWebView
  // and GtkOverlay.
  void* gtk_window() const override { return win_; }
  void* web_view() const override { return view_; }
  void* overlay() const override { return overlay_; }

  // Sends a script to the page; main thread.
  void eval(const std::string& script) {
    // With no view the script is dropped without notice. Length -1 means the string is
    // NUL-terminated. No world, source URI, cancellable or callback is passed, so the script's
    // result and any error are never seen.
    if (view_) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  const WindowConfig& config() const { return cfg_; }

 private:
  static bool has_state(GtkWindow* w, GdkWindowState s);
  static void center_window(GtkWindow* w);

  // query returns a value of type T; op returns only success or failure.
  template <class T, class F>
  Result<T> query(F f);
  template <class F>
  Result<void> op(F f);

  std::string page_init_script() const;
  void install_scripts(WebKitUserContentManager* ucm);
  bool page_is_app(const char* uri) const;

  // GTK and WebKit take plain C function pointers, so these are static and get the window back
  // through the gpointer user-data argument.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_responsiveness(WebKitWebView*, GParamSpec*, gpointer self);

  // A reference, not an owner: the AppImpl must outlive this window.
  AppImpl& app_;
  WindowConfig cfg_;
  GtkWindow* win_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  std::atomic<bool> alive_{false};
  // When the page's web process ended unasked, for the limit on reloading it.
  std::vector<gint64> terminations_;
  // Since when the page's web process has not answered, 0 while it does.
  gint64 unresponsive_since_ = 0;
  WindowGeometry last_geometry_;
  // The page's end of the bridge (window "main" only).
  std::shared_ptr<PageChannel> channel_;
};

}  // namespace desktop::detail
