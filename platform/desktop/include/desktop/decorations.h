// The window-decoration layer: a title strip drawn by the application over the page.
#pragma once

#include "desktop/app.h"

namespace desktop::decorations {

// The name the extension would register under (it is not a plug-in).
inline constexpr std::string_view kName = "window-decorations";

// The page extends under a strip holding the window buttons; the system title bar goes.
Result<void> create_overlay_titlebar(Window& window);
// An RGBA visual and a clear web-view background; must run before the window is shown.
Result<void> make_transparent(Window& window);
// Places the window buttons at an inset from the top-left corner (logical points).
Result<void> set_traffic_lights_inset(Window& window, float x, float y);

}  // namespace desktop::decorations
