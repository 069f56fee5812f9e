// probe exit CODE | probe restart LOG: becomes the single instance, appends "<pid> primary" to
// LOG (restart) and asks the process plug-in to act, then runs a main loop.
#include <glib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "process.h"
#include "single-instance.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  auto instance = desktop::plugins::make_single_instance(nullptr, "process.probe");
  auto process = desktop::plugins::make_process();
  desktop::acl::Grant grant;
  desktop::AppPaths paths;
  desktop::InvokeContext ctx{grant, "main", paths, nullptr, [](const std::function<void()>& f) { f(); }, nullptr};
  if (mode == "exit") {
    process->invoke("exit", {{"code", std::stoi(argv[2])}}, ctx);
  } else {
    int runs = 0;
    {
      std::ifstream in(argv[2]);
      for (std::string line; std::getline(in, line);) ++runs;
    }
    std::ofstream(argv[2], std::ios::app) << ::getpid() << " primary\n";
    if (runs >= 1) return 7;  // the restarted run ends here
    process->invoke("restart", nlohmann::json::object(), ctx);
  }
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
