// Stand-in used only while the embedded asset table is not part of the tree: one host page.
#include "embedded_assets.h"

namespace quendelworth_notes {

namespace {
class StubAssets final : public desktop::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view key) const override {
    if (key != "/index.html") return std::nullopt;
    return std::string(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Notes - quendelworth</title></head>"
        "<body style=\"background:#000\"></body></html>");
  }
  void for_each(const std::function<void(const desktop::StoredAsset&)>&) const override {}
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};
}  // namespace

std::unique_ptr<desktop::AssetProvider> embedded_assets() { return std::make_unique<StubAssets>(); }

}  // namespace quendelworth_notes
