// Linked only into the tests' builds of the program: turns the test hooks on from the environment.
//   QW_TEST_PANIC_IN_CONTEXT=1, QW_TEST_TRACE_COMMANDS=<file>, QW_OPENER_LOG=<file>, QW_AUTOMATION=1,
//   QW_TEST_PAGE_CONSOLE=1
#include <cstdlib>
#include <string_view>

#include "desktop/test_hooks.h"

namespace {

std::string text_of(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

const bool g_installed = [] {
  desktop::test_hooks::Hooks h;
  h.panic_in_context = text_of("QW_TEST_PANIC_IN_CONTEXT") == "1";
  h.trace_commands = text_of("QW_TEST_TRACE_COMMANDS");
  h.opener_log = text_of("QW_OPENER_LOG");
  h.automation = text_of("QW_AUTOMATION") == "1";
  h.page_console = text_of("QW_TEST_PAGE_CONSOLE") == "1";
  desktop::test_hooks::install(std::move(h));
  return true;
}();

}  // namespace
