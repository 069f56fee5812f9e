#include "process.h"

#include <glib.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app.h"
#include "single-instance.h"

namespace desktop::plugins {
namespace {

// Long enough for the answer to reach the page before the process goes.
constexpr guint kActDelayMs = 100;

std::vector<std::string> original_argv() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> out;
  std::string arg;
  while (std::getline(in, arg, '\0')) out.push_back(arg);
  return out;
}

void later_on_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_timeout_add_full(
      G_PRIORITY_LOW, kActDelayMs,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Ends the process once the answer has had its moment to reach the page. Timed on a thread of its
// own, not on the main loop, which a busy or blocked page or plug-in may keep from ever getting there;
// the application's exit keeps its own deadline from then on.
void end_after_answer(App* app, int code) {
  auto end = [app, code] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kActDelayMs));
    if (app) app->exit(code);  // tells the run-event handler, then ends
    std::fflush(nullptr);
    std::quick_exit(code);
  };
  try {
    std::thread(end).detach();
  } catch (...) {
    end();  // no thread to be had: end from here
  }
}

// The program's file as it is now: after an installed update the running image is the replaced,
// deleted file, and the new one stands under the same name.
std::string own_file() {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) {
    path.resize(path.size() - kDeleted.size());
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "/proc/self/exe";
}

[[noreturn]] void restart(std::vector<std::string> args) {
  single_instance_release();  // the new process must become the instance
  std::fflush(nullptr);
  // Nothing of this process's descriptors survives into the new one.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(own_file().c_str(), argv.data());
  std::fprintf(stderr, "Couldn't restart the program: %s. Start it again by hand.\n", std::strerror(errno));
  std::exit(1);
}

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
  void setup(App& app) override { app_ = &app; }

  std::optional<CommandResult> invoke(std::string_view command, const nlohmann::json& args,
                                      const InvokeContext&) override {
    if (command == "exit") {
      int code = 0;
      if (auto it = args.find("code"); it != args.end() && !it->is_null()) {
        if (!it->is_number_integer() || it->get<std::int64_t>() < std::numeric_limits<int>::min() ||
            it->get<std::int64_t>() > std::numeric_limits<int>::max())
          return Failure{"The exit code must be a whole number."};
        code = it->get<int>();
      }
      end_after_answer(app_, code);
      return nlohmann::json(nullptr);
    }
    if (command == "restart") {
      auto argv = original_argv();
      if (argv.empty() || ::access("/proc/self/exe", X_OK) != 0)
        return Failure{"Couldn't find this program's own file to restart it; quit and start it again."};
      later_on_main([argv]() mutable { restart(std::move(argv)); });
      return nlohmann::json(nullptr);
    }
    return std::nullopt;
  }

 private:
  App* app_ = nullptr;
};

}  // namespace

PluginPtr make_process() { return std::make_unique<ProcessPlugin>(); }

}  // namespace desktop::plugins
