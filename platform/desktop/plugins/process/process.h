// Ends or restarts the whole process on the page's request.
#pragma once

#include "desktop/plugin.h"

namespace desktop::plugins {

// Commands: exit {code} ends the process with the code; restart {} re-executes the program
// with its original arguments, after giving up the single-instance socket. Both answer first
// and act shortly after on the main thread.
PluginPtr make_process();

}  // namespace desktop::plugins
