// The table that qw-embed-assets generates from the built web app.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Every stored stream, back to back, in the program image.
extern "C" const std::uint8_t qw_assets_blob[];

namespace quendelworth_notes::generated {

struct AssetEntry {
  std::string_view key;
  std::uint64_t offset;       // into qw_assets_blob
  std::uint64_t stored_size;  // compressed bytes; also the decoder's first output reservation
  std::uint64_t size;         // decoded bytes, the decoder's growth target
};

struct PageHash {
  std::string_view page;
  std::string_view hash;
};

std::span<const AssetEntry> asset_entries();       // sorted by key, bytewise
std::span<const std::string_view> script_hashes();  // "'sha256-…'" of every ".js" asset
std::span<const PageHash> page_hashes();            // hashes for particular pages (sorted by page)

}  // namespace quendelworth_notes::generated
