/*
 * Turns the page's accelerator texts into passive X11 key grabs on the root window, and sends each
 * grabbed key's press and release to a handler channel. attach binds to GDK's default display,
 * asks XKB which modifier bits Alt, Super and Num Lock use, and installs filter on the root
 * window. register, unregister and unregister_all run on the main thread through on_main and keep
 * registrations_ keyed by the canonical accelerator. filter matches key events against
 * registrations_ under mutex_ and calls the sender only after the lock is released. A register
 * call is all-or-nothing: a failure undoes every grab that call made.
 */
#include "global-shortcut.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <map>
#include <mutex>
#include <vector>

namespace desktop::plugins {
namespace {

using global_shortcut::Accelerator;

// One grabbed shortcut. keycode and mask are exactly what grab used, so ungrab must get the same
// pair. pressed records whether the last delivered event was a press.
struct Registration {
  std::string text;  // as the page wrote it
  Accelerator accelerator;
  std::uint64_t id = 0;
  KeyCode keycode = 0;
  unsigned mask = 0;  // X modifier mask
  bool pressed = false;
  std::uint64_t channel = 0;
  std::function<void(std::uint64_t, const nlohmann::json&)> send;
};

class GlobalShortcutPlugin final : public Plugin {
 public:
  // root_ is set only when attach also added the filter with this as its data, so the filter is
  // removed before the object is freed.
  ~GlobalShortcutPlugin() override {
    if (root_) gdk_window_remove_filter(root_, &GlobalShortcutPlugin::filter, this);
  }

  std::string_view name() const override { return "global-shortcut"; }
  void setup(App&) override { attach(); }

  // Returns false without changing any state when there is no default display or it is not X11.
  // root_ then stays null and register fails with the X11 text. Calls after a successful one
  // return true without adding a second filter.
  bool attach() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    std::lock_guard lock(mutex_);
    if (root_) return true;
    display_ = display;
    xdisplay_ = gdk_x11_display_get_xdisplay(display);
    root_ = gdk_get_default_root_window();
    xroot_ = GDK_WINDOW_XID(root_);
    // XkbKeysymToModifiers gives 0 when no key on the current map produces that modifier; the
    // usual bit is kept then.
    auto mask_of = [&](KeySym sym, unsigned fallback) {
      unsigned m = XkbKeysymToModifiers(xdisplay_, sym);
      return m ? m : fallback;
    };
    alt_mask_ = mask_of(XK_Alt_L, Mod1Mask);
    super_mask_ = mask_of(XK_Super_L, Mod4Mask);
    numlock_mask_ = mask_of(XK_Num_Lock, Mod2Mask);
    gdk_window_add_filter(root_, &GlobalShortcutPlugin::filter, this);
    return true;
  }

  // The commands that grab, ungrab or change registrations run on the main thread, where filter
  // also runs. is_registered only reads the map under the lock and answers on the calling thread.
  std::optional<CommandResult> invoke(std::string_view command, const nlohmann::json& args,
                                      const InvokeContext& ctx) override {
    if (command == "register") return on_main(ctx, [&] { return do_register(args, ctx); });
    if (command == "unregister") return on_main(ctx, [&] { return do_unregister(args); });
    if (command == "unregister_all") return on_main(ctx, [&] { return do_unregister_all(); });
    if (command == "is_registered") return do_is_registered(args);
    return std::nullopt;
  }

 private:
  // result is read as soon as run_on_main returns, so fn has to have run by then; if it has not,
  // null is returned.
  template <class F>
  static CommandResult on_main(const InvokeContext& ctx, F&& fn) {
    CommandResult result = nullptr;
    ctx.run_on_main([&] { result = fn(); });
    return result;
  }

  // Takes "shortcuts", or "shortcut" when that key is missing. A single string becomes a one-item
  // list. An empty array gives an empty list, which register and unregister accept as doing
  // nothing.
  static Result<std::vector<std::string>> shortcut_list(const nlohmann::json& args) {
    auto it = args.find("shortcuts");
    if (it == args.end()) it = args.find("shortcut");
    if (it != args.end() && it->is_string()) return std::vector<std::string>{it->get<std::string>()};
    std::vector<std::string> out;
    if (it != args.end() && it->is_array()) {
      for (const auto& s : *it) {
        if (!s.is_string()) return Failure{"Each shortcut must be a text such as \"cmd+esc\"."};
        out.push_back(s.get<std::string>());
      }
      return out;
    }
    return Failure{"Give the shortcuts as a list of texts such as \"cmd+esc\"."};
  }

  // For example Shift|Super (bits 1 and 8) gives ShiftMask | super_mask_, which is ShiftMask |
  // Mod4Mask on a usual keymap.
  unsigned x_mask(std::uint8_t mods) const {
    unsigned m = 0;
    if (mods & global_shortcut::Shift) m |= ShiftMask;
    if (mods & global_shortcut::Control) m |= ControlMask;
    if (mods & global_shortcut::Alt) m |= alt_mask_;
    if (mods & global_shortcut::Super) m |= super_mask_;
    return m;
  }

  // Only these bits are compared on a press, so Caps Lock, Num Lock and pointer-button bits in the
  // event state never stop a match.
  unsigned relevant_mask() const { return ShiftMask | ControlMask | alt_mask_ | super_mask_; }

  // The same four combinations are grabbed and ungrabbed, so the shortcut fires whatever the Caps
  // Lock and Num Lock state.
  std::vector<unsigned> lock_variants() const { return {0, LockMask, numlock_mask_, LockMask | numlock_mask_}; }

  // Grabs every lock variant; on failure nothing stays grabbed. Returns the X error code.
  int grab(KeyCode keycode, unsigned mask) {
    // The trap gathers the grabs' asynchronous errors. pop waits for the server and returns the
    // first code, such as BadAccess when another client holds a combination. Ungrabbing all four
    // variants then releases those that did succeed.
    gdk_x11_display_error_trap_push(display_);
    for (unsigned v : lock_variants()) XGrabKey(xdisplay_, keycode, mask | v, xroot_, False, GrabModeAsync, GrabModeAsync);
    int error = gdk_x11_display_error_trap_pop(display_);
    if (error) ungrab(keycode, mask);
    return error;
  }

  void ungrab(KeyCode keycode, unsigned mask) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned v : lock_variants()) XUngrabKey(xdisplay_, keycode, mask | v, xroot_);
    // Errors are dropped because some variants may never have been grabbed; XFlush sends the
    // ungrabs right away.
    gdk_x11_display_error_trap_pop_ignored(display_);
    XFlush(xdisplay_);
  }

  CommandResult do_register(const nlohmann::json& args, const InvokeContext& ctx) {
    auto list = shortcut_list(args);
    if (!list.ok()) return list.failure();
    auto handler = args.find("handler");
    if (handler == args.end() || !handler->is_object() || !handler->contains("__channel") ||
        !(*handler)["__channel"].is_number_integer() || (*handler)["__channel"].get<std::int64_t>() < 0)
      return Failure{"Registering a shortcut needs a handler channel."};
    const std::uint64_t channel = (*handler)["__channel"].get<std::uint64_t>();

    std::lock_guard lock(mutex_);
    if (!root_) return Failure{"Global shortcuts need an X11 session; this display is not X11."};
    // done holds only the canonicals added by this call, so undo leaves registrations from earlier
    // calls alone.
    std::vector<std::string> done;
    auto undo = [&] {
      for (const auto& c : done) {
        auto it = registrations_.find(c);
        ungrab(it->second.keycode, it->second.mask);
        registrations_.erase(it);
      }
    };
    for (const auto& text : list.value()) {
      auto parsed = global_shortcut::parse_accelerator(text);
      if (!parsed.ok()) {
        undo();
        return parsed.failure();
      }
      auto acc = parsed.value();
      // Compared by canonical form, so "cmd+esc" clashes with "super+Escape". A list that names
      // the same shortcut twice fails and undoes its first entry.
      if (registrations_.count(acc.canonical)) {
        undo();
        return Failure{"The shortcut \"" + text + "\" is already registered."};
      }
      // 0 means the current keymap has no key for this keysym.
      KeyCode keycode = XKeysymToKeycode(xdisplay_, acc.keysym);
      if (keycode == 0) {
        undo();
        return Failure{"The key of the shortcut \"" + text + "\" is not on this keyboard; choose another shortcut."};
      }
      unsigned mask = x_mask(acc.modifiers);
      if (int error = grab(keycode, mask)) {
        undo();
        if (error == BadAccess)
          return Failure{"The shortcut \"" + text +
                         "\" is already taken by another program; close that program or choose another shortcut."};
        return Failure{"Couldn't register the shortcut \"" + text + "\" (X error " + std::to_string(error) + ")."};
      }
      Registration r{text, acc, ++next_id_, keycode, mask, false, channel, ctx.send_to_channel};
      registrations_.emplace(acc.canonical, std::move(r));
      done.push_back(acc.canonical);
    }
    return nullptr;
  }

  // Shortcuts that are not registered are skipped. A text that does not parse stops the loop, but
  // the shortcuts before it in the list stay unregistered.
  CommandResult do_unregister(const nlohmann::json& args) {
    auto list = shortcut_list(args);
    if (!list.ok()) return list.failure();
    std::lock_guard lock(mutex_);
    for (const auto& text : list.value()) {
      auto parsed = global_shortcut::parse_accelerator(text);
      if (!parsed.ok()) return parsed.failure();
      auto it = registrations_.find(parsed.value().canonical);
      if (it == registrations_.end()) continue;
      ungrab(it->second.keycode, it->second.mask);
      registrations_.erase(it);
    }
    return nullptr;
  }

  CommandResult do_unregister_all() {
    std::lock_guard lock(mutex_);
    for (auto& [_, r] : registrations_) ungrab(r.keycode, r.mask);
    registrations_.clear();
    return nullptr;
  }

  CommandResult do_is_registered(const nlohmann::json& args) {
    auto it = args.find("shortcut");
    if (it == args.end() || !it->is_string()) return Failure{"Give the shortcut as a text such as \"cmd+esc\"."};
    auto parsed = global_shortcut::parse_accelerator(it->get<std::string>());
    if (!parsed.ok()) return parsed.failure();
    std::lock_guard lock(mutex_);
    return nlohmann::json(registrations_.count(parsed.value().canonical) > 0);
  }

  // Runs on the main thread for every X event GDK reads for the root window.
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<GlobalShortcutPlugin*>(data);
    auto* e = static_cast<XEvent*>(xevent);
    if (e->type != KeyPress && e->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const bool press = e->type == KeyPress;
    std::function<void(std::uint64_t, const nlohmann::json&)> send;
    std::uint64_t channel = 0;
    nlohmann::json message;
    {
      std::lock_guard lock(self->mutex_);
      // For example Ctrl+Shift+F5 with Num Lock on has state Control|Shift|Mod2. Masking leaves
      // Control|Shift, which equals the registration's mask.
      const unsigned state = e->xkey.state & self->relevant_mask();
      Registration* hit = nullptr;
      for (auto& [_, r] : self->registrations_) {
        if (r.keycode != e->xkey.keycode) continue;
        // A release may come after the modifiers were let go: match it by key alone.
        if (press ? r.mask == state : r.pressed) {
          hit = &r;
          break;
        }
      }
      if (!hit) return GDK_FILTER_CONTINUE;
      // Autorepeat sends more presses while the key is held; they are swallowed without a message.
      // A release with no press before it finds no match above.
      if (press == hit->pressed) return GDK_FILTER_REMOVE;  // key repeat
      hit->pressed = press;
      // The sender and message are copied out so that send runs after the lock is released. A
      // callback that calls back into the plug-in then does not block on mutex_.
      send = hit->send;
      channel = hit->channel;
      message = {{"shortcut", hit->text}, {"id", hit->id}, {"state", press ? "Pressed" : "Released"}};
    }
    if (send) send(channel, message);
    return GDK_FILTER_REMOVE;
  }

  // Guards registrations_, next_id_ and the display fields that attach sets.
  std::mutex mutex_;
  GdkDisplay* display_ = nullptr;
  Display* xdisplay_ = nullptr;
  GdkWindow* root_ = nullptr;
  Window xroot_ = 0;
  unsigned alt_mask_ = Mod1Mask, super_mask_ = Mod4Mask, numlock_mask_ = Mod2Mask;
  std::map<std::string, Registration> registrations_;
  std::uint64_t next_id_ = 0;
};

}  // namespace

PluginPtr make_global_shortcut() { return std::make_unique<GlobalShortcutPlugin>(); }

bool global_shortcut::attach(Plugin& plugin) {
  auto* p = dynamic_cast<GlobalShortcutPlugin*>(&plugin);
  return p && p->attach();
}

}  // namespace desktop::plugins
