// The page's bridge scripts (page_init.js, bridge_world.js, built with the bridge's constants) and
// which pages are the application's own.
#include <string_view>

#include "desktop/bridge.h"
#include "desktop/embed.h"
#include "json_text.h"

DESKTOP_EMBEDDED_JS(desktop_page_init_js)
DESKTOP_EMBEDDED_JS(desktop_bridge_world_js)

namespace desktop {

bool is_app_page(const char* uri, const std::optional<std::string>& dev_origin) {
  if (!uri) return false;
  std::string_view u(uri);
  auto under = [&](std::string_view origin) {
    return u.size() >= origin.size() && u.substr(0, origin.size()) == origin &&
           (u.size() == origin.size() || u[origin.size()] == '/' || u[origin.size()] == '?' || u[origin.size()] == '#');
  };
  if (under(kAppOrigin)) return true;
  if (dev_origin) return under(*dev_origin);
  return false;
}

std::string page_init_script(const nlohmann::json& init, bool bridged) {
  // page_init.js is one function expression: called here with the values for this page.
  std::string s(desktop_js::desktop_page_init_js);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s + "(" + bridge_detail::json_for_js(init) + "," + (bridged ? "true" : "false") + ");";
}

std::string bridge_world_script() { return std::string(desktop_js::desktop_bridge_world_js); }

}  // namespace desktop
