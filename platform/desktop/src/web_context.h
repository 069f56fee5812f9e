// The web contexts of the windows: the app scheme, the trusted certificate and automation.
#pragma once

#include <functional>

#include "desktop/context.h"
#include "desktop/plugin.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace desktop::detail {

class WebContexts {
 public:
  // main_view: the web view an automation session drives (the window "main"), or null.
  WebContexts(const Context& ctx, const AppPaths& paths, bool automation, std::function<void*()> main_view)
      : ctx_(ctx), paths_(paths), automation_(automation), main_view_(std::move(main_view)) {}
  // The persistent or the ephemeral context, made on first use; main thread.
  WebKitWebContext* get(bool ephemeral);
  bool automation() const { return automation_; }

 private:
  WebKitWebContext* make(bool ephemeral);
  const Context& ctx_;
  const AppPaths& paths_;
  const bool automation_;
  std::function<void*()> main_view_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebContext* ephemeral_context_ = nullptr;
};

}  // namespace desktop::detail
