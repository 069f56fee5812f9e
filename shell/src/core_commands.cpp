// Showing, hiding and focusing the window "main", and the handlers that use them.
#include <algorithm>
#include <iterator>

#include "log_file.h"
#include "shell.h"

namespace quendelworth_notes_lib {

namespace {
constexpr const char* kNoWindow = "Couldn't find main window";
constexpr std::string_view kMain = "main";
}  // namespace

namespace core_commands {

// Shows "main" only when it is hidden, then focuses it in every case. A missing window, or a
// failure of the visibility query, show or focus, is returned as the result.
desktop::Result<void> show_main_window(desktop::App& app) {
  auto w = app.get_window(kMain);
  if (!w) return desktop::Failure{kNoWindow};
  auto visible = w->is_visible();
  if (!visible.ok()) return visible.failure();
  if (!visible.value()) {
    if (auto shown = w->show(); !shown.ok()) return shown;
  }
  return w->set_focus();
}

desktop::Result<void> hide_main_window(desktop::App& app) {
  auto w = app.get_window(kMain);
  if (!w) return desktop::Failure{kNoWindow};
  return w->hide();
}

// Hidden means show and focus. Visible and focused means hide. Visible but unfocused means focus
// only, so a toggle on a window behind others brings it forward instead of hiding it.
desktop::Result<void> toggle_main_window(desktop::App& app) {
  auto w = app.get_window(kMain);
  if (!w) return desktop::Failure{kNoWindow};
  auto visible = w->is_visible();
  if (!visible.ok()) return visible.failure();
  if (!visible.value()) return show_main_window(app);
  auto focused = w->is_focused();
  if (!focused.ok()) return focused.failure();
  if (focused.value()) return hide_main_window(app);
  return w->set_focus();
}

}  // namespace core_commands

// A warning or error record of the page, for the log file: {"level", "text"}.
desktop::CommandResult write_page_log(const nlohmann::json& args) {
  // Only these three levels reach the log file; anything else, such as info, is refused with a
  // failure.
  static constexpr std::string_view kLevels[] = {"warning", "error", "fatal"};
  // A non-object argument is treated as if both fields were missing; args.end() serves as the
  // "absent" value in both branches.
  const auto level = args.is_object() ? args.find("level") : args.end();
  const auto text = args.is_object() ? args.find("text") : args.end();
  if (level == args.end() || !level->is_string() || text == args.end() || !text->is_string())
    return desktop::Failure{"write_log takes a level and a text"};
  const std::string& name = level->get_ref<const std::string&>();
  if (std::find(std::begin(kLevels), std::end(kLevels), name) == std::end(kLevels))
    return desktop::Failure{"write_log keeps only warning, error and fatal records"};
  log_file::write("page", name, text->get_ref<const std::string&>());
  // Success carries JSON null.
  return nlohmann::json(nullptr);
}

// Returns nullopt for any other command, so it is not handled here. The two known commands yield
// null or a failure.
std::optional<desktop::CommandResult> command_handler(desktop::App& app, std::string_view command,
                                                      const nlohmann::json& args) {
  if (command == "write_log") return write_page_log(args);
  if (command != "toggle_main_window") return std::nullopt;
  if (auto toggled = core_commands::toggle_main_window(app); !toggled.ok()) return toggled.failure();
  return nlohmann::json(nullptr);
}

void window_event_handler(desktop::App& app, desktop::Window& window, const desktop::WindowEvent& event) {
  if (event.kind != desktop::WindowEventKind::CloseRequested) return;
  // Closing is refused for every window, not only "main". Only "main" is then hidden; other
  // windows stay as they are.
  event.prevent_close();
  if (window.label() != kMain) return;
  if (auto hidden = core_commands::hide_main_window(app); !hidden.ok()) {
    log(Level::Error, kLogTarget, "Failed to hide window: " + hidden.error());
  }
}

void run_event_handler(desktop::App& app, desktop::RunEvent event) {
  // The result is discarded, so a failed show on reopen goes unreported.
  if (event == desktop::RunEvent::Reopen) (void)core_commands::show_main_window(app);
}

// A later launch: bring "main" forward; never stops at an error.
void second_instance(desktop::App* app) {
  if (!app) return;
  auto w = app->get_window(kMain);
  if (!w) return;
  auto visible = w->is_visible();
  // The window is shown when hidden or when its visibility cannot be read. Focus is then attempted
  // either way.
  if (!(visible.ok() && visible.value())) (void)w->show();
  (void)w->set_focus();
}

}  // namespace quendelworth_notes_lib
