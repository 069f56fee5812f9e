// Overlay title strip: the system title bar goes, the page fills the window, and a strip with the
// window buttons is drawn over the page's top-left corner.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/decorations.h"

namespace desktop::decorations {

namespace {

// Key under which create_overlay_titlebar stores the strip widget on the GtkWindow.
// set_traffic_lights_inset finds the strip through it, and once it is set, a second create call
// returns success without building a second strip.
constexpr const char* kStripKey = "desktop-title-strip";

// Installed once for the default screen. It styles the strip's buttons by their style classes
// (close, minimize, maximize) as small round dots with no border or shadow, and clears the
// background of any window that carries the "desktop-transparent" class, including its decoration
// node.
constexpr const char* kCss = R"css(
.desktop-title-strip { background: transparent; }
.desktop-title-strip button {
  min-width: 12px; min-height: 12px; padding: 0; margin: 0 4px 0 0;
  border-radius: 50%; border: none; box-shadow: none; background-image: none;
}
.desktop-title-strip button.close { background-color: #ff5f57; }
.desktop-title-strip button.minimize { background-color: #febc2e; }
.desktop-title-strip button.maximize { background-color: #28c840; }
.desktop-title-strip button:hover { opacity: 0.8; }
.desktop-transparent, .desktop-transparent decoration { background-color: transparent; }
)css";

// On a null GtkWindow it writes a message naming the window's label into error and returns null.
// On success error is left untouched, so callers test the returned pointer, not the string.
GtkWindow* window_of(Window& w, std::string& error) {
  auto* win = static_cast<GtkWindow*>(w.gtk_window());
  if (!win) error = "the window \"" + w.label() + "\" does not exist";
  return win;
}

// The static flag lets only the first call, from either create_overlay_titlebar or
// make_transparent, load the stylesheet. The screen takes its own reference to the provider, so
// dropping ours at the end keeps the styles in force.
void install_css() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// Builds one window button: cls picks its style class and so its colour, and focus is turned off
// so a click leaves keyboard focus with the page. "clicked" is connected swapped, so cb receives
// win as its first argument instead of the button; that lets GTK functions such as
// gtk_window_close serve directly as handlers.
GtkWidget* button(const char* cls, const char* tip, GCallback cb, GtkWindow* win) {
  GtkWidget* b = gtk_button_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(b), cls);
  gtk_widget_set_tooltip_text(b, tip);
  gtk_widget_set_can_focus(b, FALSE);
  gtk_widget_set_size_request(b, 12, 12);
  g_signal_connect_swapped(b, "clicked", cb, win);
  return b;
}

}  // namespace

// The checks run in order: the GtkWindow, then its overlay (the page container), then that the
// window is not yet realized, since the titlebar is only replaced on a window that has not been
// shown. A window that already has a strip returns success before anything is changed.
Result<void> create_overlay_titlebar(Window& w) {
  std::string error;
  GtkWindow* win = window_of(w, error);
  if (!win) return Failure{error};
  auto* overlay = static_cast<GtkOverlay*>(w.overlay());
  if (!overlay) return Failure{"the window \"" + w.label() + "\" has no page"};
  if (gtk_widget_get_realized(GTK_WIDGET(win))) return Failure{"the title bar can only be replaced before the window is shown"};
  if (g_object_get_data(G_OBJECT(win), kStripKey)) return {};
  install_css();
  // An unshown title bar widget keeps the client-side frame and draws no title bar.
  gtk_window_set_titlebar(win, gtk_event_box_new());

  // visible_window FALSE gives the event box an input-only window, so it catches presses without
  // painting a background over the page.
  GtkWidget* strip = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(strip), "desktop-title-strip");
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  // The buttons are packed left to right as close, minimize, maximize, each 4 pixels apart.
  gtk_container_add(GTK_CONTAINER(box), button("close", "Close", G_CALLBACK(gtk_window_close), win));
  gtk_container_add(GTK_CONTAINER(box), button("minimize", "Minimize", G_CALLBACK(gtk_window_iconify), win));
  // GTK has no toggling call here, so a captureless lambda, turned into a plain function pointer
  // by the unary +, receives the swapped window and flips it between maximized and unmaximized.
  gtk_container_add(GTK_CONTAINER(box),
                    button("maximize", "Zoom", G_CALLBACK(+[](GtkWindow* x) {
                             gtk_window_is_maximized(x) ? gtk_window_unmaximize(x) : gtk_window_maximize(x);
                           }),
                           win));
  gtk_container_add(GTK_CONTAINER(strip), box);
  // The strip between the buttons moves the window.
  g_signal_connect(strip, "button-press-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventButton* e, gpointer) -> gboolean {
                     // Only a single press of button 1 starts a drag; double presses and other
                     // buttons return FALSE so other handlers still see them.
                     if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
                     // begin_move_drag wants screen coordinates, hence x_root and y_root. The
                     // toplevel is found from the widget, so the handler needs no user data.
                     gtk_window_begin_move_drag(GTK_WINDOW(gtk_widget_get_toplevel(widget)), int(e->button), int(e->x_root),
                                                int(e->y_root), e->time);
                     return TRUE;
                   }),
                   nullptr);
  // Start alignment in both directions with 12-pixel margins pins the strip to the overlay's
  // top-left corner; set_traffic_lights_inset later changes exactly these two margins.
  gtk_widget_set_halign(strip, GTK_ALIGN_START);
  gtk_widget_set_valign(strip, GTK_ALIGN_START);
  gtk_widget_set_margin_start(strip, 12);
  gtk_widget_set_margin_top(strip, 12);
  gtk_overlay_add_overlay(overlay, strip);
  // Adding a widget does not show it; show_all makes the strip, its box and all three buttons
  // visible.
  gtk_widget_show_all(strip);
  g_object_set_data(G_OBJECT(win), kStripKey, strip);
  return {};
}

// Works only before realization, since the RGBA visual has to be set before the window's GdkWindow
// exists. With no RGBA visual the call still succeeds and only logs a message.
Result<void> make_transparent(Window& w) {
  std::string error;
  GtkWindow* win = window_of(w, error);
  if (!win) return Failure{error};
  if (gtk_widget_get_realized(GTK_WIDGET(win))) return Failure{"the background can only be made transparent before the window is shown"};
  install_css();
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(win));
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
    gtk_widget_set_visual(GTK_WIDGET(win), visual);
  } else {
    // Without an RGBA visual (no 32-bit visual on this screen) the clear background shows black.
    g_message("decorations: the screen offers no RGBA visual; the window background stays opaque");
  }
  // app_paintable stops GTK painting the themed window background, and the CSS class clears the
  // background of both the window and its decoration.
  gtk_widget_set_app_paintable(GTK_WIDGET(win), TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(win)), "desktop-transparent");
  // The web view paints its own background, so it is set fully clear too (all four channels zero);
  // a window with no web view skips this step.
  if (auto* view = static_cast<WebKitWebView*>(w.web_view())) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  return {};
}

// Needs a strip made earlier by create_overlay_titlebar. Unlike the two functions above, it also
// works after the window is shown.
Result<void> set_traffic_lights_inset(Window& w, float x, float y) {
  std::string error;
  GtkWindow* win = window_of(w, error);
  if (!win) return Failure{error};
  auto* strip = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(win), kStripKey));
  if (!strip) return Failure{"the window \"" + w.label() + "\" has no overlay title bar"};
  if (x < 0 || y < 0) return Failure{"the button inset must not be negative"};
  // Negatives are refused above, so adding 0.5 before int truncation rounds half up: x = 7.4 gives
  // a 7-pixel margin, and 7.5 gives 8.
  gtk_widget_set_margin_start(strip, int(x + 0.5f));
  gtk_widget_set_margin_top(strip, int(y + 0.5f));
  return {};
}

}  // namespace desktop::decorations
