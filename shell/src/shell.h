// The shell: start-up, the window functions, the compiled-in context and the plug-in set.
#pragma once

#include <string>
#include <string_view>

#include "desktop/app.h"
#include "desktop/context.h"

namespace quendelworth_notes {
int main();
}

namespace quendelworth_notes_lib {

// Assembles the application and enters the event loop; never returns.
[[noreturn]] void run();

// Writes the message on standard error and ends the process with exit code 101.
[[noreturn]] void fatal(std::string_view message);

// The application context (configuration, assets, icon, package information, admission, scripts).
desktop::Context generate_context();
// The plug-in settings of the configuration, also handed to those plug-ins when they are built.
nlohmann::json deep_link_settings();
nlohmann::json updater_settings();

// Test programs replace the embedded asset table with their own pages; the program never does.
using AssetFactory = std::unique_ptr<desktop::AssetProvider> (*)();
void set_asset_factory_for_tests(AssetFactory factory);

// The 32 x 32 RGBA default window icon, stored in the program image.
desktop::Icon default_window_icon();

namespace core_commands {
desktop::Result<void> show_main_window(desktop::App& app);
desktop::Result<void> hide_main_window(desktop::App& app);
desktop::Result<void> toggle_main_window(desktop::App& app);
}  // namespace core_commands

// The hooks run() installs.
std::optional<desktop::CommandResult> command_handler(desktop::App& app, std::string_view command,
                                                      const nlohmann::json& args);
void window_event_handler(desktop::App& app, desktop::Window& window, const desktop::WindowEvent& event);
void run_event_handler(desktop::App& app, desktop::RunEvent event);
void second_instance(desktop::App* app);
void setup_hook(desktop::App& app);

// Log events of the shell; dropped unless a sink is installed.
enum class Level { Error, Warn, Info };
using LogSink = void (*)(Level level, std::string_view target, std::string_view message);
void set_log_sink(LogSink sink);
void log(Level level, std::string_view target, std::string_view message);
inline constexpr std::string_view kLogTarget = "quendelworth_notes_lib";

}  // namespace quendelworth_notes_lib
