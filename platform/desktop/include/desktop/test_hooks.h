// Settings only the tests' builds of the program have. The shipped program never installs them,
// so nothing it reads (the environment included) can turn them on.
#pragma once

#include <string>

namespace desktop::test_hooks {

struct Hooks {
  bool panic_in_context = false;  // the context builder fails
  std::string trace_commands;     // file that gets one line per admitted plug-in command and per change
                                  // of the main page's open menu
  std::string opener_log;         // file that gets each address the opener would open, instead of opening it
  bool automation = false;        // WebKitWebDriver may drive the window "main"
  bool page_console = false;      // the pages' console messages go to standard output, into the test's log
};

// All off unless a test build installed them.
const Hooks& get();
// Called once, before the application starts (test builds only).
void install(Hooks hooks);

}  // namespace desktop::test_hooks
