// The running application: its windows, plug-ins, events and the bridge's two ends.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app.h"
#include "desktop/bridge.h"
#include "desktop/channel_outbox.h"
#include "internal.h"
#include "page_keys.h"
#include "threads.h"
#include "web_context.h"

namespace desktop {

// What the builder gathers; build hands it to AppImpl and leaves the builder with an empty one, so
// a second build starts with no plug-ins or hooks.
struct Builder::Parts {
  std::vector<PluginPtr> plugins;
  SetupHook setup;
  CommandHandler handler;
  std::vector<WindowEventHandler> window_handlers;
};

namespace detail {

class WindowImpl;

// The App returned by Builder::build: run creates each window whose config asks for it, runs the
// setup hook, loads and shows those windows, reports Ready, then runs the GTK main loop.
class AppImpl final : public App {
 public:
  AppImpl(Context ctx, std::unique_ptr<Builder::Parts> parts);

  const Config& config() const override { return ctx_.config; }
  const PackageInfo& package_info() const override { return ctx_.package_info; }
  const Icon& default_window_icon() const override { return ctx_.default_window_icon; }
  const AppPaths& paths() const override { return paths_; }
  const AssetProvider& assets() const override { return *ctx_.assets; }

  WindowPtr get_window(std::string_view label) override;
  std::vector<WindowPtr> windows() override;

  void run_on_main(const std::function<void()>& fn) override { detail::run_on_main(fn); }
  // deliver first updates the page shortcuts on kPageShortcutsEvent, then shows the event to every
  // plug-in's on_event, then sends it to each channel listening for it.
  void emit(std::string_view event, const nlohmann::json& payload) override { deliver(std::string(event), std::nullopt, payload); }
  void emit_to(std::string_view target, std::string_view event, const nlohmann::json& payload) override {
    deliver(std::string(event), std::string(target), payload);
  }
  void send_run_event(RunEvent event) override;
  // On the main thread this reports Exit, flushes stdio and quick-exits; from another thread it
  // posts itself to the main thread and sleeps for good, while a 300 ms deadline ends the process
  // either way.
  [[noreturn]] void exit(int code) override;
  // When gtk_main returns, the run ends through exit with the last stored code.
  [[noreturn]] void run(RunEventHandler handler) override;

  // The bridge side.
  void send_to_channel(std::uint64_t channel, const nlohmann::json& message);
  // The dispatch of the page's commands, and the pool where a long message is read.
  const Bridge& bridge() const { return *bridge_; }
  void run_off_main(std::function<void()> job) { pool_.post("bridge:read", std::move(job)); }
  void window_event(Window& w, const WindowEvent& e) {
    for (auto& h : parts_->window_handlers) h(w, e);
  }
  // Drops every event listener and page shortcut, since they belong to the page that registered
  // them.
  void forget_page() {
    events_.clear();
    page_shortcuts_.clear();
  }
  // The key presses the application's page takes before the input method (kPageShortcutsEvent).
  const PageShortcuts& page_shortcuts() const { return page_shortcuts_; }
  WebKitWebContext* web_context(bool ephemeral) { return contexts_.get(ephemeral); }
  const Context& context() const { return ctx_; }
  // Counts framework modules too, while plugins returns only those added through the builder.
  bool has_plugin(std::string_view name) const { return find_plugin(name) != nullptr; }
  const std::vector<PluginPtr>& plugins() const { return parts_->plugins; }
  bool automation() const { return contexts_.automation(); }
  std::optional<std::string> dev_origin() const {
#ifdef DESKTOP_DEV_BUILD
    if (ctx_.config.build.dev_url) return ctx_.config.build.dev_url->origin();
#endif
    return std::nullopt;
  }

 private:
  Plugin* find_plugin(std::string_view name) const;
  bool runs_in_place(const Plugin& plugin, std::string_view command) const;
  void deliver(const std::string& event, const std::optional<std::string>& target, const nlohmann::json& payload);

  Context ctx_;
  std::unique_ptr<Builder::Parts> parts_;
  // Declared after ctx_ because it is built from ctx_.config.identifier.
  AppPaths paths_;
  EventHub events_;
  // Searched after the builder's plug-ins, so a plug-in of the same name shadows a module.
  std::vector<PluginPtr> modules_;
  std::unique_ptr<Bridge> bridge_;
  ChannelOutbox channels_;
  // Plug-in commands and the reading of messages; a stalled command keeps at most 16 threads.
  WorkPool pool_{64, 16};
  std::mutex windows_mutex_;
  // Entries stay after their window is gone; get_window and windows skip those that no longer
  // exist.
  std::vector<std::shared_ptr<WindowImpl>> windows_;
  RunEventHandler run_handler_;
  // Atomic because exit may run on any thread and the posted retry reads it on the main thread.
  std::atomic<int> exit_code_{0};
  // Constructed after paths_, which it is given; its lookup of the main window's web view goes
  // through get_window.
  WebContexts contexts_;
  PageShortcuts page_shortcuts_;
};

}  // namespace detail
}  // namespace desktop
