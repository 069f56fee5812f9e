// Loaded into the page's web process. The script engine times its full collections by the size of its
// own heap, but much of what the page lets go of holds memory outside it: the sync library's
// WebAssembly objects are freed only once their script wrappers are collected. Left to itself the
// engine rarely runs that collection on a page whose heap grows slowly, and the released memory stays
// taken. The extension runs a full collection every 15 s (25 to 30 ms on a signed-in page's heap),
// and sooner while the process grows fast (a long list scrolled through loads a value per row): once
// its resident memory is 64 MiB above what it was after the last collection, looked at every second.
// The engine exports that call without declaring it; where it lacks it, the extension gives the hint
// the engine gets when a page is left, and the engine decides when to collect.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr guint kCollectSeconds = 15;
constexpr long long kGrowthBytes = 64LL << 20;

using Collect = void (*)(JSContextRef);
Collect collect = JSGarbageCollect;

/** The process's resident memory in bytes, or -1 where it cannot be read. */
long long resident_bytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return -1;
  long long size = 0, resident = -1;
  if (std::fscanf(statm, "%lld %lld", &size, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

struct Page {
  WebKitWebPage* page;
  long long resident_after = -1;  // after the last collection
  guint seconds = 0;              // since the last collection
};

gboolean tick(gpointer data) {
  auto* state = static_cast<Page*>(data);
  const long long resident = resident_bytes();
  const bool grown = resident >= 0 && state->resident_after >= 0 && resident - state->resident_after > kGrowthBytes;
  if (++state->seconds < kCollectSeconds && !grown) return G_SOURCE_CONTINUE;
  // the frame's global context is the engine's own handle, which the newer script API does not give
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(state->page);
  JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) collect(context);
  state->seconds = 0;
  state->resident_after = resident_bytes();
  return G_SOURCE_CONTINUE;
}

void forget(gpointer data) {
  auto* state = static_cast<Page*>(data);
  g_object_unref(state->page);
  delete state;
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  auto* state = new Page{WEBKIT_WEB_PAGE(g_object_ref(page))};
  state->resident_after = resident_bytes();
  g_timeout_add_seconds_full(G_PRIORITY_LOW, 1, tick, state, forget);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  if (void* full = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging")) collect = reinterpret_cast<Collect>(full);
  g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
}
