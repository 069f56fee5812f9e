/*
 * Embeds five JavaScript sources with DESKTOP_EMBEDDED_JS and returns each from an accessor in
 * desktop::scripts as a string_view of the embedded desktop_js data.
 */
#include "desktop/scripts.h"

#include "desktop/embed.h"

DESKTOP_EMBEDDED_JS(desktop_core_js)
DESKTOP_EMBEDDED_JS(desktop_dialog_js)
DESKTOP_EMBEDDED_JS(desktop_updater_js)
DESKTOP_EMBEDDED_JS(desktop_link_opener_js)
DESKTOP_EMBEDDED_JS(desktop_drag_regions_js)

namespace desktop::scripts {

std::string_view core() { return desktop_js::desktop_core_js; }
std::string_view dialog() { return desktop_js::desktop_dialog_js; }
std::string_view updater() { return desktop_js::desktop_updater_js; }
std::string_view link_opener() { return desktop_js::desktop_link_opener_js; }
std::string_view drag_regions() { return desktop_js::desktop_drag_regions_js; }

}  // namespace desktop::scripts
