/* The baseline of the start-up benchmark: one 800 x 600 GTK window holding a WebKitGTK web view
 * that shows a tiny page, nothing else. BENCH_AUTOMATION=1 lets WebKitWebDriver drive it.
 * BENCH_RAW_REPLY=1 adds the baseline of the bridge benchmark: a script message handler "raw"
 * (page world) that answers every message at once with a fixed text. */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *PAGE =
    "<!doctype html><html><head><title>minimal</title>"
    "<style>html,body{height:100%;margin:0;background:#000;color:#fff}"
    "body{display:flex;align-items:center;justify-content:center}</style></head>"
    "<body><p>minimal</p></body></html>";

static WebKitWebView *view;

// The answer a trivial command gets from the bridge, so both sides carry the same bytes back.
static const char *RAW_ANSWER = "[1,true,\"0.1.0\"]";

static gboolean on_raw_message(WebKitUserContentManager *ucm, JSCValue *value, WebKitScriptMessageReply *reply,
                               gpointer data) {
  (void)ucm;
  (void)data;
  // read as a bridge must, then answered at once
  char *text = jsc_value_to_string(value);
  g_free(text);
  JSCValue *answer = jsc_value_new_string(jsc_value_get_context(value), RAW_ANSWER);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static WebKitWebView *on_create_web_view(WebKitAutomationSession *session, gpointer data) {
  (void)session;
  (void)data;
  return view;
}

static void on_automation_started(WebKitWebContext *ctx, WebKitAutomationSession *session, gpointer data) {
  (void)ctx;
  (void)data;
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  const char *automation = getenv("BENCH_AUTOMATION");
  gboolean driven = automation && strcmp(automation, "1") == 0;
  WebKitWebContext *ctx = webkit_web_context_get_default();
  if (driven) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_title(GTK_WINDOW(window), "minimal");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  const char *raw = getenv("BENCH_RAW_REPLY");
  if (raw && strcmp(raw, "1") == 0) {
    WebKitUserContentManager *ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-with-reply-received::raw", G_CALLBACK(on_raw_message), NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "raw", NULL);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm,
                                        "is-controlled-by-automation", driven, NULL));
    g_object_unref(ucm);
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "is-controlled-by-automation", driven, NULL));
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, PAGE, "http://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
