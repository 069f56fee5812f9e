/*
 * Holds one process-wide sink function, swapped atomically. `log` drops messages while no sink is
 * set, and log_file::start installs the file writer as the sink.
 */
#include <atomic>

#include "shell.h"

namespace quendelworth_notes_lib {

namespace {
std::atomic<LogSink> g_sink{nullptr};
}

void set_log_sink(LogSink sink) { g_sink = sink; }

void log(Level level, std::string_view target, std::string_view message) {
  if (LogSink sink = g_sink.load()) sink(level, target, message);
}

}  // namespace quendelworth_notes_lib
