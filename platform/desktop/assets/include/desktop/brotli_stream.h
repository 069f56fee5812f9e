// Decoding of one stored asset stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace desktop {

// Decodes one complete Brotli stream, reading and writing in blocks of 4,096 bytes; the output
// starts with room for the stored size and grows, at its first growth straight to `size_hint`
// (the decoded size recorded at build time) when that is larger. Nothing when the stream is
// corrupt, truncated or followed by stray bytes.
std::optional<std::string> decompress_brotli(std::span<const std::uint8_t> stored, std::size_t size_hint = 0);

}  // namespace desktop
