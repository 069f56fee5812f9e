// Loaded into the page's web process. The script engine times its full collections by the size of its
// own heap, but much of what the page lets go of holds memory outside it: the sync library's
// WebAssembly objects are freed only once their script wrappers are collected. Left to itself the
// engine rarely runs that collection on a page whose heap grows slowly, and the released memory stays
// taken. Every 15 s the extension runs a full collection (25 to 30 ms on a signed-in page's heap).
// The engine exports that call without declaring it; where it lacks it, the extension gives the hint
// the engine gets when a page is left, and the engine decides when to collect.
#include <dlfcn.h>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr guint kCollectSeconds = 15;

using Collect = void (*)(JSContextRef);
Collect collect = JSGarbageCollect;

gboolean collect_page(gpointer page) {
  // the frame's global context is the engine's own handle, which the newer script API does not give
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(WEBKIT_WEB_PAGE(page));
  JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) collect(context);
  return G_SOURCE_CONTINUE;
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_timeout_add_seconds_full(G_PRIORITY_LOW, kCollectSeconds, collect_page, g_object_ref(page), g_object_unref);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  if (void* full = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging")) collect = reinterpret_cast<Collect>(full);
  g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
}
