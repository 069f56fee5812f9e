// Showing, hiding and focusing the window "main", and the handlers that use them.
#include "shell.h"

namespace quendelworth_notes_lib {

namespace {
constexpr const char* kNoWindow = "Couldn't find main window";
constexpr std::string_view kMain = "main";
}  // namespace

namespace core_commands {

desktop::Status show_main_window(desktop::App& app) {
  auto w = app.get_window(kMain);
  if (!w) return kNoWindow;
  auto visible = w->is_visible();
  if (!visible.ok()) return visible.error;
  if (!visible.value) {
    if (auto e = w->show()) return e;
  }
  return w->set_focus();
}

desktop::Status hide_main_window(desktop::App& app) {
  auto w = app.get_window(kMain);
  if (!w) return kNoWindow;
  return w->hide();
}

desktop::Status toggle_main_window(desktop::App& app) {
  auto w = app.get_window(kMain);
  if (!w) return kNoWindow;
  auto visible = w->is_visible();
  if (!visible.ok()) return visible.error;
  if (!visible.value) return show_main_window(app);
  auto focused = w->is_focused();
  if (!focused.ok()) return focused.error;
  if (focused.value) return hide_main_window(app);
  return w->set_focus();
}

}  // namespace core_commands

std::optional<desktop::CommandResult> command_handler(desktop::App& app, std::string_view command,
                                                      const nlohmann::json&) {
  if (command != "toggle_main_window") return std::nullopt;
  if (auto error = core_commands::toggle_main_window(app)) return desktop::CommandResult{desktop::Failure{*error}};
  return desktop::CommandResult{nlohmann::json(nullptr)};
}

void window_event_handler(desktop::App& app, desktop::Window& window, const desktop::WindowEvent& event) {
  if (event.kind != desktop::WindowEventKind::CloseRequested) return;
  event.prevent_close();
  if (window.label() != kMain) return;
  if (auto error = core_commands::hide_main_window(app)) {
    log(Level::Error, kLogTarget, "Failed to hide window: " + *error);
  }
}

void run_event_handler(desktop::App& app, desktop::RunEvent event) {
  if (event == desktop::RunEvent::Reopen) (void)core_commands::show_main_window(app);
}

// A later launch: bring "main" forward; never stops at an error.
void second_instance(desktop::App* app) {
  if (!app) return;
  auto w = app->get_window(kMain);
  if (!w) return;
  auto visible = w->is_visible();
  if (!(visible.ok() && visible.value)) (void)w->show();
  (void)w->set_focus();
}

}  // namespace quendelworth_notes_lib
