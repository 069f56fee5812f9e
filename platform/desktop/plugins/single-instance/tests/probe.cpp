// A launch of the program reduced to the single-instance step.
// probe IDENTIFIER LOG [ARGS...]: prints "primary" once it is the instance, appends every
// hand-over to LOG as one JSON line, and ends cleanly on SIGTERM. With QW_PROBE_STUCK=1 its
// handler never returns, as when the main loop it waits for is stuck.
#include <signal.h>
#include <unistd.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "single-instance.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  // Racing launches start together at QW_PROBE_START_NS (CLOCK_REALTIME).
  if (const char* start = std::getenv("QW_PROBE_START_NS")) {
    long long ns = std::atoll(start);
    timespec at{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr);
  }
  std::string log = argv[2];
  static std::mutex mutex;
  const bool stuck = std::getenv("QW_PROBE_STUCK") != nullptr;
  auto plugin = desktop::plugins::make_single_instance(
      [log, stuck](std::vector<std::string> args, std::string cwd) {
        {
          std::lock_guard g(mutex);
          std::ofstream(log, std::ios::app) << nlohmann::json{{"argv", args}, {"cwd", cwd}}.dump() << "\n";
        }
        while (stuck) ::pause();
      },
      argv[1]);
  std::printf("primary\n");
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  std::exit(0);
}
