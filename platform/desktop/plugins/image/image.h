// Images as resource ids: RGBA pixels kept in the framework's resource registry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/builtin_plugins.h"
#include "desktop/resources.h"

namespace desktop::plugins {

namespace image {

// Decodes PNG (and the other formats gdk-pixbuf reads) into RGBA, or the failure.
Result<Image> decode(const std::vector<std::uint8_t>& bytes);
Result<Image> load(const std::string& path);

}  // namespace image
}  // namespace desktop::plugins
