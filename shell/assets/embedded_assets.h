// The web application's assets, compressed into the program at build time.
#pragma once

#include <memory>

#include "desktop/assets.h"

namespace quendelworth_notes {

// The provider over the table generated from the built web app; nothing is decompressed here.
std::unique_ptr<desktop::AssetProvider> embedded_assets();

}  // namespace quendelworth_notes
