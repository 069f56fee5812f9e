// Stand-in used only while the asset serving is not part of the tree: exact keys, the host page
// for everything else, and the type from the extension.
#include "desktop/assets.h"

namespace desktop {

std::string content_type_for(std::string_view, std::string_view path) {
  auto ends = [&](std::string_view s) { return path.size() >= s.size() && path.substr(path.size() - s.size()) == s; };
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
  if (ends(".ico")) return "image/vnd.microsoft.icon";
  return "text/html";
}

std::optional<SchemeResponse> serve_asset(const AssetProvider& provider, std::string_view request_path) {
  std::string key(request_path.empty() || request_path == "/" ? "/index.html" : request_path);
  auto body = provider.get(key);
  if (!body) body = provider.get("/index.html");
  if (!body) return std::nullopt;
  SchemeResponse r;
  r.content_type = content_type_for(*body, key == "/index.html" ? "/index.html" : request_path);
  r.body = std::move(*body);
  return r;
}

}  // namespace desktop
