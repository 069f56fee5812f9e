/*
 * Serves the generated asset table through the asset-provider interface, with no state of its own.
 * `get` binary-searches the key-sorted entries and decodes one stored stream on request.
 * `for_each` hands out the still-compressed bytes. `csp_hashes` returns the hashes of all scripts
 * plus any hashes the table records for that page.
 */
#include "embedded_assets.h"

#include <algorithm>

#include "asset_table.h"
#include "desktop/brotli_stream.h"

namespace quendelworth_notes {

namespace {

using generated::AssetEntry;

// The stored (compressed) bytes of one entry, taken from the shared blob at its offset.
std::span<const std::uint8_t> stored_bytes(const AssetEntry& e) {
  return {qw_assets_blob + e.offset, static_cast<std::size_t>(e.stored_size)};
}

class EmbeddedAssets final : public desktop::AssetProvider {
 public:
  std::optional<std::string> get(std::string_view key) const override {
    const auto entries = generated::asset_entries();
    // lower_bound relies on the entries being sorted bytewise by key. It yields the first entry
    // whose key is not less than the one asked for.
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound can stop on a neighbouring key, for example "/index.html" when asked for
    // "/index", so only an exact match counts.
    if (it == entries.end() || it->key != key) return std::nullopt;
    return desktop::decompress_brotli(stored_bytes(*it), static_cast<std::size_t>(it->size));
  }

  void for_each(const std::function<void(const desktop::StoredAsset&)>& fn) const override {
    for (const auto& e : generated::asset_entries()) fn({e.key, stored_bytes(e)});
  }

  std::vector<std::string> csp_hashes(std::string_view page) const override {
    // Every request starts from the full list of script hashes, so pages share them.
    std::vector<std::string> out(generated::script_hashes().begin(), generated::script_hashes().end());
    for (const auto& p : generated::page_hashes()) {
      if (p.page == page) out.emplace_back(p.hash);
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<desktop::AssetProvider> embedded_assets() { return std::make_unique<EmbeddedAssets>(); }

}  // namespace quendelworth_notes
