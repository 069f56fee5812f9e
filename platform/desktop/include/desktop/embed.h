// Text files compiled into the program by desktop_embed_js(target symbol file).
#pragma once

#include <string_view>

// Declares the embedded text `desktop_js::SYMBOL` (a std::string_view over static storage).
#define DESKTOP_EMBEDDED_JS(symbol) \
  namespace desktop_js {            \
  extern const std::string_view symbol; \
  }
