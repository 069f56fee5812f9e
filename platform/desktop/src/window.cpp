/*
 * Implements a desktop window on GTK and WebKitGTK: it builds the window and its web view from the
 * window's configuration, answers the bridge's queries and operations, and turns GTK and WebKit
 * signals into app events. Queries and operations go through query and op. These run on the main
 * thread and fail with "window not found" once on_destroy has cleared win_. create builds the
 * window, its scripts and its view and connects the handlers with this as user data; load then
 * opens the configured URL and show_initially shows the window. Navigation is kept to the app's
 * own pages, and a page whose web process ends is reloaded until it ends too often.
 */
#include "window.h"

#include <sys/utsname.h>

#include <algorithm>

#include "app_impl.h"
#include "desktop/scripts.h"
#include "desktop/test_hooks.h"
#include "internal.h"

// last: the X11 headers define short macro names
#include <gdk/gdkx.h>

namespace desktop::detail {

namespace {

// A page whose web process ends more often than this within the window is not reloaded again.
constexpr std::size_t kMaxReloads = 3;
// Microseconds, the unit of g_get_monotonic_time, so one minute.
constexpr gint64 kReloadWindowUs = 60 * G_USEC_PER_SEC;

// Whether the window holds the keyboard focus. GTK counts a window as inactive while any key grab
// is active, our own global shortcut's included, so a shortcut's handler would always find the window
// unfocused; the X server's input focus does not move during a grab.
bool holds_input_focus(GtkWindow* w) {
  // GTK's answer is enough when it says yes; only otherwise is the X server asked.
  if (gtk_window_is_active(w)) return true;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  // Other backends have no X input focus to ask, so a window GTK counts as inactive is reported
  // unfocused.
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
  GdkDisplay* display = gdk_window_get_display(gdk);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const ::Window own = GDK_WINDOW_XID(gdk);
  // The trap swallows X errors raised while the walk queries windows that may have gone away; the
  // errors are dropped when the trap is popped.
  gdk_x11_display_error_trap_push(display);
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  bool held = false;
  // the focus may sit on a window inside ours
  for (int depth = 0; focus != None && focus != PointerRoot && depth < 64; ++depth) {
    if (focus == own) {
      held = true;
      break;
    }
    ::Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    // The walk climbs from the focus window through its parents for at most 64 levels; a failed
    // query, or reaching a top-level window that is not ours, ends it with no match.
    if (!XQueryTree(x, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    focus = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return held;
}

// Whether the display renders GL on a graphics card: an X server without DRI gives software GL only,
// where WebKit's compositor and its rasterising threads compile every shader with llvmpipe's LLVM JIT;
// under load those compiles crash the page's web process (in LLVM in the compositor thread, in GLX at
// its set-up), and on the CPU they bring nothing. Asked once, of the default display.
bool display_has_hardware_gl() {
  // A static initialiser, so the X queries and the message happen at most once per process.
  static const bool has = [] {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return true;  // not ours to judge: WebKit decides
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    int opcode = 0, event = 0, error = 0;
    // Either DRI version counts as rendering on a graphics card.
    const bool dri = XQueryExtension(x, "DRI3", &opcode, &event, &error) || XQueryExtension(x, "DRI2", &opcode, &event, &error);
    if (!dri) g_message("the display has no DRI (software GL only): pages are drawn without GL compositing");
    return dri;
  }();
  return has;
}

nlohmann::json os_info() {
  struct utsname u {};
  uname(&u);
  // The page's init data gets this as os; arch and version come from uname, e.g. "x86_64" and the
  // kernel release, and stay empty if uname fails because u starts zeroed.
  return {{"type", "linux"}, {"family", "unix"},   {"platform", "linux"}, {"arch", u.machine},
          {"version", u.release}, {"eol", "\n"}, {"exeExtension", ""}};
}

}  // namespace

template <class T, class F>
Result<T> WindowImpl::query(F f) {
  // f's result is written through the reference from the main thread; run_on_main waits, so out is
  // filled before it is returned.
  Result<T> out;
  app_.run_on_main([&] {
    // on_destroy clears win_, so every call made after the window is gone fails here rather than
    // reaching GTK.
    if (!win_) {
      out = Failure{"window not found"};
      return;
    }
    out = f(win_);
  });
  return out;
}

template <class F>
Result<void> WindowImpl::op(F f) {
  // Same pattern as query, but for actions that return nothing.
  Result<void> out;
  app_.run_on_main([&] {
    if (!win_) {
      out = Failure{"window not found"};
      return;
    }
    f(win_);
  });
  return out;
}

Result<bool> WindowImpl::is_visible() { return query<bool>([](GtkWindow* w) { return bool(gtk_widget_get_visible(GTK_WIDGET(w))); }); }
Result<bool> WindowImpl::is_focused() { return query<bool>([](GtkWindow* w) { return holds_input_focus(w); }); }
Result<bool> WindowImpl::is_maximized() { return query<bool>([](GtkWindow* w) { return bool(gtk_window_is_maximized(w)); }); }
// These read the GDK window's state, so a window not yet realised reports false.
Result<bool> WindowImpl::is_minimized() { return query<bool>([](GtkWindow* w) { return has_state(w, GDK_WINDOW_STATE_ICONIFIED); }); }
Result<bool> WindowImpl::is_fullscreen() { return query<bool>([](GtkWindow* w) { return has_state(w, GDK_WINDOW_STATE_FULLSCREEN); }); }
Result<std::string> WindowImpl::title() {
  return query<std::string>([](GtkWindow* w) { const char* t = gtk_window_get_title(w); return std::string(t ? t : ""); });
}
// GTK's scale factor is a whole number, e.g. 2 on a display that is scaled double.
Result<double> WindowImpl::scale_factor() { return query<double>([](GtkWindow* w) { return double(gtk_widget_get_scale_factor(GTK_WIDGET(w))); }); }
Result<WindowGeometry> WindowImpl::outer_geometry() {
  return query<WindowGeometry>([](GtkWindow* w) {
    WindowGeometry g;
    // GTK works in logical pixels; multiplying by the scale gives device pixels, e.g. an 800-wide
    // frame at scale 2 is reported as 1600.
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    if (gw) {
      GdkRectangle r;
      // The frame extents include the window manager's decorations.
      gdk_window_get_frame_extents(gw, &r);
      g = {r.x * s, r.y * s, r.width * s, r.height * s};
    } else {
      // Before realisation there is no GDK window, so GTK's own position and size are used; these
      // leave out the frame.
      gtk_window_get_position(w, &g.x, &g.y);
      gtk_window_get_size(w, &g.width, &g.height);
      g = {g.x * s, g.y * s, g.width * s, g.height * s};
    }
    return g;
  });
}
Result<WindowGeometry> WindowImpl::inner_geometry() {
  return query<WindowGeometry>([this](GtkWindow* w) {
    WindowGeometry g;
    int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    // The overlay holds the web view, so its area is the page's area without a title bar; the
    // window itself is used when there is no overlay.
    GtkWidget* content = overlay_ ? GTK_WIDGET(overlay_) : GTK_WIDGET(w);
    GdkWindow* gw = gtk_widget_get_window(content);
    GtkAllocation a;
    gtk_widget_get_allocation(content, &a);
    int x = 0, y = 0;
    if (gw) gdk_window_get_origin(gw, &x, &y);
    // A widget without its own GDK window draws in its parent's, so its allocation offset is added
    // to that window's origin.
    if (!gtk_widget_get_has_window(content)) x += a.x, y += a.y;
    g = {x * s, y * s, a.width * s, a.height * s};
    return g;
  });
}

Result<void> WindowImpl::show() { return op([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); }); }
Result<void> WindowImpl::hide() { return op([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); }); }
Result<void> WindowImpl::set_focus() { return op([](GtkWindow* w) { gtk_window_present_with_time(w, GDK_CURRENT_TIME); }); }
Result<void> WindowImpl::minimize() { return op([](GtkWindow* w) { gtk_window_iconify(w); }); }
Result<void> WindowImpl::maximize() { return op([](GtkWindow* w) { gtk_window_maximize(w); }); }
Result<void> WindowImpl::unmaximize() { return op([](GtkWindow* w) { gtk_window_unmaximize(w); }); }
Result<void> WindowImpl::toggle_maximize() {
  return op([](GtkWindow* w) { gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w); });
}
Result<void> WindowImpl::set_size(double width, double height) {
  // Checked before going to the main thread; the int casts below truncate fractions, e.g. 800.7
  // becomes 800.
  if (width < 1 || height < 1) return Failure{"Window size must be positive"};
  return op([=](GtkWindow* w) {
    // A window not yet realised takes the size as the default it opens with.
    if (gtk_widget_get_realized(GTK_WIDGET(w))) gtk_window_resize(w, int(width), int(height));
    else gtk_window_set_default_size(w, int(width), int(height));
  });
}
Result<void> WindowImpl::set_position(double x, double y) { return op([=](GtkWindow* w) { gtk_window_move(w, int(x), int(y)); }); }
Result<void> WindowImpl::center() { return op([](GtkWindow* w) { center_window(w); }); }
Result<void> WindowImpl::start_dragging() {
  return op([](GtkWindow* w) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    int x = 0, y = 0;
    // The move starts from the pointer's current root position as if button 1 were pressed there.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
  });
}
// close sends a delete-event, so on_delete can still prevent it; destroy skips that step.
Result<void> WindowImpl::close() { return op([](GtkWindow* w) { gtk_window_close(w); }); }
Result<void> WindowImpl::destroy() { return op([](GtkWindow* w) { gtk_widget_destroy(GTK_WIDGET(w)); }); }

bool WindowImpl::has_state(GtkWindow* w, GdkWindowState s) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  return gw && (gdk_window_get_state(gw) & s);
}

void WindowImpl::center_window(GtkWindow* w) {
  GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  // The monitor is the window's own when realised, else the primary, else the first; with no
  // monitor at all the window stays where it is.
  GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(d, gw) : gdk_display_get_primary_monitor(d);
  if (!m) m = gdk_display_get_monitor(d, 0);
  if (!m) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(m, &area);
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  // Centres in the work area, which excludes panels; e.g. a work area at 0,0 of 1920x1040 and an
  // 800x600 window gives a position of 560,220.
  gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

namespace {

// Test builds with a command trace: each change of the page's menu is a line {"menu": state}, the state
// "closed", "opening" (shown, the keyboard not in it yet) or "open:<highlighted item>", so a test driving
// a menu with real input waits until the menu has the keyboard and then until its keys reached an item. Returns the page's script that
// reports them.
std::string trace_page_menus(WebKitUserContentManager* ucm) {
  // Registering the handler gives the page window.webkit.messageHandlers.qwTraceMenu, which the
  // script below posts to.
  webkit_user_content_manager_register_script_message_handler(ucm, "qwTraceMenu");
  g_signal_connect(ucm, "script-message-received::qwTraceMenu",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
                     char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
                     trace_line({{"menu", text ? text : ""}});
                     g_free(text);
                   }),
                   nullptr);
  // The script keeps the last state and posts only changes. It watches attributes and child nodes,
  // and also focusin, because focus moving into a menu changes no watched attribute.
  return R"JS((() => {
  let last = "closed";
  const report = () => {
    const menu = document.querySelector("[role=menu][data-state=open]");
    const item = menu && menu.querySelector("[role^=menuitem][data-highlighted]");
    const now = !menu ? "closed" : !menu.contains(document.activeElement) ? "opening"
      : "open:" + (item ? item.textContent.trim() : "");
    if (now === last) return;
    last = now;
    window.webkit.messageHandlers.qwTraceMenu.postMessage(now);
  };
  new MutationObserver(report).observe(document, { subtree: true, childList: true, attributes: true,
    attributeFilter: ["data-state", "data-highlighted"] });
  document.addEventListener("focusin", report, true);
})();)JS";
}

}  // namespace

bool WindowImpl::page_is_app(const char* uri) const { return is_app_page(uri, app_.dev_origin()); }

std::string WindowImpl::page_init_script() const {
  // Plugins whose init data is null are left out of the object.
  nlohmann::json plugins = nlohmann::json::object();
  for (const auto& p : app_.plugins()) {
    auto data = p->page_init_data();
    if (!data.is_null()) plugins[std::string(p->name())] = data;
  }
  nlohmann::json init = {{"windowLabel", cfg_.label}, {"os", os_info()}, {"plugins", plugins}};
  return desktop::page_init_script(init, cfg_.label == "main");
}

void WindowImpl::install_scripts(WebKitUserContentManager* ucm) {
  // Every script goes into the top frame only and runs at document start, before the page's own
  // scripts.
  auto add = [&](std::string_view source) {
    std::string src(source);
    WebKitUserScript* script = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  };
  add(page_init_script());
  // Only the main window gets the bridge script, and it runs in the separate script world
  // kBridgeWorld rather than the page's own.
  if (cfg_.label == "main") {
    const std::string bridge = bridge_world_script();
    WebKitUserScript* script =
        webkit_user_script_new_for_world(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  if (app_.config().app.with_global_script) {
    for (const auto& gs : app_.context().global_scripts) add(gs.source);
  }
  if (app_.has_plugin("opener")) add(scripts::link_opener());
  add(scripts::drag_regions());
  for (const auto& p : app_.plugins()) {
    auto s = p->page_script();
    if (!s.empty()) add(s);
  }
  if (cfg_.label == "main" && !test_hooks::get().trace_commands.empty()) add(trace_page_menus(ucm));
  // Added last, so the mark's time shows when every script above has run.
  add("try{performance.mark('desktop:scripts-ready')}catch(e){}");
}


void WindowImpl::create() {
  // alive_ and win_ are set here together and cleared together in on_destroy.
  win_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  alive_ = true;
  GtkWindow* w = win_;
  gtk_window_set_title(w, cfg_.title.c_str());
  gtk_window_set_default_size(w, int(cfg_.width), int(cfg_.height));
  if (cfg_.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  // Both coordinates must be given; one on its own is ignored.
  if (cfg_.x && cfg_.y) gtk_window_move(w, int(*cfg_.x), int(*cfg_.y));
  GdkGeometry geo{};
  int hints = 0;
  // When only one bound of a pair is set, the other defaults to 0 for a minimum and G_MAXSHORT for
  // a maximum; e.g. only max_width 1200 gives a limit of 1200 by 32767.
  if (cfg_.min_width || cfg_.min_height) {
    geo.min_width = int(cfg_.min_width.value_or(0));
    geo.min_height = int(cfg_.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (cfg_.max_width || cfg_.max_height) {
    geo.max_width = int(cfg_.max_width.value_or(G_MAXSHORT));
    geo.max_height = int(cfg_.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(w, nullptr, &geo, GdkWindowHints(hints));
  gtk_window_set_resizable(w, cfg_.resizable);
  gtk_window_set_decorated(w, cfg_.decorations);
  gtk_window_set_deletable(w, cfg_.closable);
  gtk_window_set_accept_focus(w, cfg_.focusable);
  gtk_window_set_focus_on_map(w, cfg_.focus);
  gtk_window_set_keep_above(w, cfg_.always_on_top);
  gtk_window_set_keep_below(w, cfg_.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(w, cfg_.skip_taskbar);
  if (cfg_.visible_on_all_workspaces) gtk_window_stick(w);
  if (cfg_.maximized) gtk_window_maximize(w);
  if (cfg_.fullscreen) gtk_window_fullscreen(w);
  if (cfg_.theme) {
    // This changes the process's default GTK settings, so the theme applies to every window.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", *cfg_.theme == Theme::Dark, nullptr);
  }
  // When the title is hidden but the decorations stay, a header bar with only a close button
  // replaces the title bar.
  if (cfg_.title_bar_style == TitleBarStyle::Visible && cfg_.hidden_title && cfg_.decorations) {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_widget_show(bar);
    gtk_window_set_titlebar(w, bar);
  }
  // Buttons the window must not offer are taken from the window manager's functions.
  g_signal_connect(w, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     auto* me = static_cast<WindowImpl*>(self);
                     int funcs = GDK_FUNC_ALL;
                     if (!me->cfg_.maximizable) funcs |= GDK_FUNC_MAXIMIZE;
                     if (!me->cfg_.minimizable) funcs |= GDK_FUNC_MINIMIZE;
                     if (!me->cfg_.closable) funcs |= GDK_FUNC_CLOSE;
                     // GDK_FUNC_ALL plus a flag means "all but these".
                     if (funcs != GDK_FUNC_ALL) gdk_window_set_functions(gtk_widget_get_window(widget), GdkWMFunction(funcs));
                   }),
                   this);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  install_scripts(ucm);
  if (cfg_.label == "main") {
    // The channel learns the page's URL, evaluates scripts in it, reaches the bridge and runs
    // blocking work off the main thread through these callbacks.
    channel_ = std::make_shared<PageChannel>(PageChannel::Host{
        cfg_.label,
        [this]() -> std::optional<std::string> {
          const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
          // No URL is given while the view is gone or shows a page outside the app.
          if (!view_ || cfg_.label != "main" || !page_is_app(uri)) return std::nullopt;
          return std::string(uri);
        },
        [this](const std::string& script) { eval(script); },
        &app_.bridge(),
        [this](std::function<void()> job) { app_.run_off_main(std::move(job)); },
    });
    channel_->listen(ucm);
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !cfg_.javascript_disabled);
#ifdef DESKTOP_DEV_BUILD
  // Developer tools are on by default in development builds and off otherwise, unless the
  // configuration sets them.
  bool devtools = cfg_.devtools.value_or(true);
#else
  bool devtools = cfg_.devtools.value_or(false);
#endif
  webkit_settings_set_enable_developer_extras(settings, devtools);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (test_hooks::get().page_console) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (!display_has_hardware_gl()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (cfg_.user_agent) webkit_settings_set_user_agent(settings, cfg_.user_agent->c_str());
  // incognito selects the ephemeral context; only the main window is marked as controlled by
  // automation, the same view that automation sessions are given.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(cfg_.incognito),
                                       "user-content-manager", ucm, "settings", settings,
                                       "is-controlled-by-automation", gboolean(app_.automation() && cfg_.label == "main"),
                                       nullptr));
  // The view holds its own references to the content manager and the settings.
  g_object_unref(ucm);
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness), this);
  if (cfg_.label == "main") let_page_shortcuts_pass(view_, app_.page_shortcuts());
  if (!cfg_.drag_drop_enabled) {
    // The view is no longer a drop target, so it accepts no drops.
    gtk_drag_dest_unset(GTK_WIDGET(view_));
  }

  // The view sits inside an overlay, which inner_geometry measures as the content area.
  overlay_ = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(overlay_));
  gtk_widget_show_all(GTK_WIDGET(overlay_));

  // Every handler receives this as user data; on_destroy nulls the widget pointers so later calls
  // see the window as gone.
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), this);
}

void WindowImpl::load() {
  std::string url = cfg_.url;
  // A URL without a scheme is a path on the app's origin, or on the dev server's when there is
  // one; e.g. "index.html" becomes kAppOrigin followed by "/index.html".
  if (url.find("://") == std::string::npos) {
    if (url.empty() || url[0] != '/') url = "/" + url;
    url = app_.dev_origin().value_or(kAppOrigin) + url;
  }
  webkit_web_view_load_uri(view_, url.c_str());
}

void WindowImpl::show_initially() {
  // A window configured as not visible stays hidden until show() is called.
  if (!win_ || !cfg_.visible) return;
  if (cfg_.focus) {
    // Presenting shows the window and also raises and focuses it.
    gtk_window_present(win_);
  } else {
    gtk_widget_show(GTK_WIDGET(win_));
  }
}

gboolean WindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  // keep holds the window alive through the handlers below, which may drop the app's own reference
  // to it.
  auto keep = me->shared_from_this();
  WindowEvent e(WindowEventKind::CloseRequested);
  me->app_.window_event(*me, e);
  me->app_.emit_to(me->label(), "desktop://close-requested", nullptr);
  // TRUE always stops GTK's default handling, so the window is destroyed only here, unless an
  // event handler prevented the close.
  if (!e.close_prevented() && me->win_) gtk_widget_destroy(GTK_WIDGET(me->win_));
  return TRUE;
}

gboolean WindowImpl::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  WindowEvent e(WindowEventKind::Focused);
  e.focused = true;
  me->app_.window_event(*me, e);
  me->app_.emit_to(me->label(), "desktop://focus", nullptr);
  // FALSE lets GTK's own handling of the focus event continue.
  return FALSE;
}

gboolean WindowImpl::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  WindowEvent e(WindowEventKind::Blurred);
  me->app_.window_event(*me, e);
  me->app_.emit_to(me->label(), "desktop://blur", nullptr);
  return FALSE;
}

gboolean WindowImpl::on_configure(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  const GdkEventConfigure& c = event->configure;
  WindowGeometry g{c.x, c.y, c.width, c.height};
  // Size and position are compared separately, so a change of both emits a resized and a moved
  // event, in that order.
  if (g.width != me->last_geometry_.width || g.height != me->last_geometry_.height) {
    WindowEvent e(WindowEventKind::Resized);
    e.geometry = g;
    me->app_.window_event(*me, e);
    me->app_.emit_to(me->label(), "desktop://resize", {{"width", g.width}, {"height", g.height}});
  }
  if (g.x != me->last_geometry_.x || g.y != me->last_geometry_.y) {
    WindowEvent e(WindowEventKind::Moved);
    e.geometry = g;
    me->app_.window_event(*me, e);
    me->app_.emit_to(me->label(), "desktop://move", {{"x", g.x}, {"y", g.y}});
  }
  me->last_geometry_ = g;
  return FALSE;
}

void WindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  auto keep = me->shared_from_this();
  // The pointers are nulled before the Destroyed event, so anything its handlers call finds the
  // window gone and query and op fail.
  me->alive_ = false;
  me->win_ = nullptr;
  me->view_ = nullptr;
  me->overlay_ = nullptr;
  WindowEvent e(WindowEventKind::Destroyed);
  me->app_.window_event(*me, e);
  if (me->cfg_.label == "main") me->app_.forget_page();
}

gboolean WindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  // New-window requests from the page are refused here, and on_create returns no view for them.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Response and other decision types keep WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view u = uri ? uri : "";
  // about:srcdoc only ever loads into a frame; about:blank is refused too, as the top frame could
  // be sent there (by a frame allowed to navigate it) and would leave the application.
  if (me->page_is_app(uri) || u == "about:srcdoc") return FALSE;
  g_message("refused navigation to another origin: %s", uri ? uri : "(none)");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning null tells WebKit that no new view was made, so a page's request for a new window
// opens nothing.
GtkWidget* WindowImpl::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void WindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  // A committed load means a new document replaced the old one, so the channel is told so and the
  // app forgets the main window's page.
  if (event == WEBKIT_LOAD_COMMITTED) {
    if (me->channel_) me->channel_->page_replaced();
    if (me->cfg_.label == "main") me->app_.forget_page();
  }
}

void WindowImpl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  // A process ended through WebKit's API is not treated as a failure, so the page is not reloaded.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded the memory limit" : "it crashed";
  // unresponsive_since_ is 0 while the process answers; a nonzero value here means it had stopped
  // answering before it ended.
  if (me->unresponsive_since_) {
    g_warning("window %s: the page's web process had not answered for %.1f s when it ended", me->cfg_.label.c_str(),
              double(g_get_monotonic_time() - me->unresponsive_since_) / G_USEC_PER_SEC);
    me->unresponsive_since_ = 0;
  }
  // The window would keep a dead page: it is loaded again, unless it keeps dying at once.
  const gint64 now = g_get_monotonic_time();
  auto& seen = me->terminations_;
  // Only terminations within the last minute are kept; counting the new one, a fourth end within
  // 60 s stops the reloads, e.g. ends at 0, 10, 20 and 30 s.
  seen.erase(std::remove_if(seen.begin(), seen.end(), [now](gint64 t) { return now - t > kReloadWindowUs; }), seen.end());
  seen.push_back(now);
  if (seen.size() > kMaxReloads) {
    g_warning("window %s: the page's web process ended (%s), %zu times within a minute; not reloading again",
              me->cfg_.label.c_str(), why, seen.size());
    return;
  }
  g_warning("window %s: the page's web process ended (%s); reloading the page", me->cfg_.label.c_str(), why);
  webkit_web_view_reload(view);
}

// WebKit only reports these (it ends no process for being slow); they tell a page that holds its
// web process's main thread for seconds from one whose process went.
void WindowImpl::on_responsiveness(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* me = static_cast<WindowImpl*>(self);
  const gint64 now = g_get_monotonic_time();
  // Only the switch to unresponsive stamps the time; the switch back logs how long the silence
  // lasted and resets it to 0.
  if (!webkit_web_view_get_is_web_process_responsive(view)) {
    me->unresponsive_since_ = now;
    g_message("window %s: the page's web process is not answering", me->cfg_.label.c_str());
  } else if (me->unresponsive_since_) {
    g_message("window %s: the page's web process answers again after %.1f s", me->cfg_.label.c_str(),
              double(now - me->unresponsive_since_) / G_USEC_PER_SEC);
    me->unresponsive_since_ = 0;
  }
}
}  // namespace desktop::detail
