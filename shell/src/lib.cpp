// Process start-up: plug-ins, hooks, the context on its own thread, then the event loop.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "desktop/decorations.h"
#include "log_file.h"
#include "plugins.h"
#include "qw_settings.h"
#include "shell.h"

namespace quendelworth_notes {
int main() { quendelworth_notes_lib::run(); }
}  // namespace quendelworth_notes

namespace quendelworth_notes_lib {

namespace {

// Stack size asked for on the thread that builds the context: 8 MiB.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "gen-app-context";  // 15 characters: the system's limit

// Null until run has built the app. Handlers reached before then see null and do nothing.
std::atomic<desktop::App*> g_app{nullptr};

struct ContextSlot {
  std::optional<desktop::Context> context;
  std::optional<std::string> panic;
};

// Catches every exception so none leaves the thread. The context or the error text stays in the
// slot for the joining thread.
void* build_context(void* data) {
  auto* slot = static_cast<ContextSlot*>(data);
  pthread_setname_np(pthread_self(), kContextThreadName);
  try {
    slot->context = generate_context();
  } catch (const std::exception& e) {
    slot->panic = e.what();
  } catch (...) {
    slot->panic = "unknown error";
  }
  return nullptr;
}

// The slot lives on this stack and is read only after pthread_join. Failure to create the thread,
// or to build the context, ends the process with status 101.
desktop::Context context_on_own_thread() {
  ContextSlot slot;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, build_context, &slot);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (slot.panic || !slot.context) {
    std::fprintf(stderr, "thread '%s' panicked: the generated application context panicked during creation: %s\n",
                 kContextThreadName, slot.panic.value_or("no context").c_str());
    std::fflush(stderr);
    // _Exit skips destructors and atexit handlers, so stderr is flushed by hand just before.
    std::_Exit(101);
  }
  return std::move(*slot.context);
}

}  // namespace

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(101);
}

void setup_hook(desktop::App& app) {
  auto w = app.get_window("main");
  // Any failure to find "main" or to set up its decorations ends the process through fatal.
  if (!w) fatal("the window \"main\" does not exist");
  if (auto r = desktop::decorations::create_overlay_titlebar(*w); !r.ok()) {
    fatal("Failed to set the overlay title bar: " + r.error());
  }
  if (auto r = desktop::decorations::make_transparent(*w); !r.ok()) {
    fatal("Failed to make the background transparent: " + r.error());
  }
  if (auto r = desktop::decorations::set_traffic_lights_inset(*w, 12.0f, 11.0f); !r.ok()) {
    fatal("Failed to place the window buttons: " + r.error());
  }
}

void run() {
  // Started first, so standard error and GLib messages from plug-in building onward also reach the
  // file.
  log_file::start(settings::kIdentifier);
  desktop::Builder builder;
  try {
    for (auto& plugin : make_plugins(deep_link_settings(), updater_settings(),
                                     [](std::vector<std::string>, std::string) { second_instance(g_app.load()); })) {
      builder.plugin(std::move(plugin));
    }
  } catch (const std::exception& e) {
    fatal(std::string("Failed to build a plug-in: ") + e.what());
  }
  builder.setup(setup_hook)
      .invoke_handler(command_handler)
      .on_window_event([](desktop::Window& w, const desktop::WindowEvent& e) {
        if (auto* app = g_app.load()) window_event_handler(*app, w, e);
      });

  // Blocks until the context thread is done; build needs the finished context.
  desktop::Context context = context_on_own_thread();
  auto built = builder.build(std::move(context));
  if (!built.ok()) fatal("Failed to build app: " + built.error());
  // Published before run starts the loop, so window events and later launches find the app.
  g_app = built.value().get();
  built.value().release()->run(run_event_handler);  // owned by the process from here on
  std::abort();                                 // run() never returns
}

}  // namespace quendelworth_notes_lib
