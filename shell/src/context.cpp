// The application context compiled into the shell.
#include <cstdlib>
#include <stdexcept>

#include "desktop/scripts.h"
#include "desktop/embed.h"
#include "embedded_assets.h"
#include "desktop/test_hooks.h"
#include "qw_settings.h"
#include "shell.h"

// Each name declared here is used below as desktop_js::<name> in the global scripts of its
// plug-in.
DESKTOP_EMBEDDED_JS(qw_global_deepLink_js)
DESKTOP_EMBEDDED_JS(qw_global_fs_js)
DESKTOP_EMBEDDED_JS(qw_global_globalShortcut_js)
DESKTOP_EMBEDDED_JS(qw_global_http_js)
DESKTOP_EMBEDDED_JS(qw_global_opener_js)
DESKTOP_EMBEDDED_JS(qw_global_os_js)
DESKTOP_EMBEDDED_JS(qw_global_process_js)
DESKTOP_EMBEDDED_JS(qw_global_store_js)

namespace quendelworth_notes_lib {

namespace {

constexpr const char* kProductName = "Notes - quendelworth";

// The one window. Its label "main" is the name core_commands and setup_hook look up, so the two
// must match. Every flag is set explicitly rather than left to defaults.
desktop::WindowConfig main_window() {
  desktop::WindowConfig w;
  w.label = "main";
  w.url = "/";
  w.title = kProductName;
  w.width = 800;
  w.height = 600;
  w.create = true;
  w.center = true;
  w.hidden_title = true;
  w.title_bar_style = desktop::TitleBarStyle::Overlay;
  w.visible = w.focus = w.focusable = true;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.decorations = w.shadow = true;
  w.drag_drop_enabled = true;
  w.allow_link_preview = true;
  w.fullscreen = w.maximized = w.transparent = false;
  w.always_on_top = w.always_on_bottom = w.visible_on_all_workspaces = false;
  w.content_protected = w.skip_taskbar = false;
  w.accept_first_mouse = false;
  w.incognito = false;
  w.zoom_hotkeys_enabled = w.browser_extensions_enabled = w.use_https_scheme = false;
  w.javascript_disabled = w.disable_input_accessory_view = false;
  return w;
}

// Null by default, which selects the embedded table. Tests install a factory through
// set_asset_factory_for_tests, and it is read anew on each generate_context call.
AssetFactory g_asset_factory = nullptr;

// Unwraps a parsed value or throws with the given text. In generate_context the throw ends
// start-up on the context thread, where it is reported and exits with status 101.
template <class T>
T must(std::optional<T> v, const char* what) {
  if (!v) throw std::runtime_error(what);
  return std::move(*v);
}

}  // namespace

void set_asset_factory_for_tests(AssetFactory factory) { g_asset_factory = factory; }

// Also handed to make_plugins in run, so the plug-in and the context carry the same settings. It
// registers the "quendelnotes" link scheme.
nlohmann::json deep_link_settings() { return {{"desktop", {{"schemes", {"quendelnotes"}}}}}; }

// Updater settings from the build: turned on, with one endpoint and the public key from
// qw_settings.
nlohmann::json updater_settings() {
  return {{"active", true}, {"endpoints", {settings::kUpdaterEndpoint}}, {"pubkey", settings::kUpdaterPubkey}};
}

// Reports every failure by throwing; nothing here returns a partial context.
desktop::Context generate_context() {
  // Lets the tests' build reach the start-up failure path.
  if (desktop::test_hooks::get().panic_in_context) throw std::runtime_error("panic requested by a test hook");
  desktop::Context ctx;
  desktop::Config& c = ctx.config;
  c.product_name = kProductName;
  c.version = settings::kVersion;
  c.identifier = settings::kIdentifier;
  c.app.windows = {main_window()};
  c.app.security = {};  // no content-security policy, no extra headers, no asset protocol
  c.app.with_global_script = true;
  c.app.macos_private_api = false;
  // The development address and the version below must both parse, or start-up stops with the
  // given message.
  c.build.dev_url = must(desktop::Url::parse(settings::kDevUrl), "the development page address does not parse");
  c.build.frontend_dist = "../dist";
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.plugins["deep-link"] = deep_link_settings();
  c.plugins["updater"] = updater_settings();

  // The test factory, when set, replaces the embedded assets entirely.
  ctx.assets = g_asset_factory ? g_asset_factory() : quendelworth_notes::embedded_assets();

  ctx.package_info.name = kProductName;
  ctx.package_info.version = must(desktop::SemVer::parse(settings::kVersion), "the version does not parse");
  ctx.package_info.authors = settings::kAuthors;
  ctx.package_info.description = kProductName;
  ctx.package_info.package_name = "quendelworth-notes";

  ctx.admission = desktop::acl::build_admission();
  ctx.default_window_icon = default_window_icon();
  ctx.pattern = desktop::Pattern::Direct;
  // The empty key holds the core script. Every other key is a plug-in name paired with its script,
  // taken either from desktop::scripts or from the embedded declarations above.
  ctx.global_scripts = {
      {"", desktop::scripts::core()},
      {"deepLink", desktop_js::qw_global_deepLink_js},
      {"dialog", desktop::scripts::dialog()},
      {"fs", desktop_js::qw_global_fs_js},
      {"globalShortcut", desktop_js::qw_global_globalShortcut_js},
      {"http", desktop_js::qw_global_http_js},
      {"opener", desktop_js::qw_global_opener_js},
      {"os", desktop_js::qw_global_os_js},
      {"process", desktop_js::qw_global_process_js},
      {"store", desktop_js::qw_global_store_js},
      {"updater", desktop::scripts::updater()},
  };
  return ctx;
}

}  // namespace quendelworth_notes_lib
