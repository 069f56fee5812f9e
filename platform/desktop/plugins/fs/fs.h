// File-system plug-in ("fs"): the writing commands, kept inside the Downloads folder.
#pragma once

#include "desktop/plugin.h"

namespace desktop::plugins {

PluginPtr make_fs();

}  // namespace desktop::plugins
