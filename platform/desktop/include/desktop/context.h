// The application context: everything the shell compiles in and hands to the framework.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/acl.h"
#include "desktop/assets.h"

namespace desktop {

// Semantic version "MAJOR.MINOR.PATCH[-PRE][+BUILD]".
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers, empty when none
  std::string build;  // dot-separated identifiers, empty when none

  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

// An absolute URL split into the parts the framework needs.
struct Url {
  std::string scheme;  // lower case, without ':'
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;  // starts with '/'; query and fragment kept as written

  static std::optional<Url> parse(std::string_view text);
  std::string to_string() const;
  std::string origin() const;  // scheme://host[:port]
};

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class Theme { Light, Dark };

// One window of the configuration; sizes are logical pixels.
struct WindowConfig {
  std::string label = "main";
  std::string url = "/";  // a path of the application, or an absolute URL
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x, y;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool prevent_overflow = false;
  bool create = true;
  bool center = false;
  bool hidden_title = false;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<std::pair<double, double>> traffic_light_position;
  bool visible = true, focus = true, focusable = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true;
  bool drag_drop_enabled = true;
  bool allow_link_preview = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false;
  bool accept_first_mouse = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false, browser_extensions_enabled = false, use_https_scheme = false;
  bool javascript_disabled = false, disable_input_accessory_view = false;
  std::optional<Theme> theme;    // none: follow the system
  std::optional<bool> devtools;  // none: on in development builds only
  std::optional<std::string> user_agent;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  std::optional<bool> dangerous_disable_asset_csp_modification;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
  std::vector<std::string> capabilities;
};

struct AppConfig {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool with_global_script = true;
  bool macos_private_api = false;
  std::optional<nlohmann::json> tray_icon;
};

struct BuildConfig {
  std::optional<Url> dev_url;
  std::string frontend_dist;
};

struct BundleConfig {
  std::vector<std::string> icons;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  AppConfig app;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, nlohmann::json> plugins;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// RGBA image lent by the program image (not owned).
struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

enum class Pattern { Direct };

// One script run in every page before the page's own scripts.
struct GlobalScript {
  std::string_view name;  // the namespace it attaches ("" for the global object itself)
  std::string_view source;
};

struct Context {
  Config config;
  std::unique_ptr<AssetProvider> assets;
  Icon default_window_icon;
  std::optional<Icon> app_icon;
  std::optional<Icon> tray_icon;
  PackageInfo package_info;
  Pattern pattern = Pattern::Direct;
  std::shared_ptr<const acl::Admission> admission;
  std::vector<GlobalScript> global_scripts;
};

}  // namespace desktop
