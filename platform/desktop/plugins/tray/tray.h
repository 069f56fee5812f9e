// Tray icons as StatusNotifier items on the session bus: the desktop's status area shows the
// icon, and a click on it comes back to the page as a "Click" event on the icon's channel.
#pragma once

#include "desktop/builtin_plugins.h"
