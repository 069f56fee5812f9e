/*
 * Decodes a Brotli stream using one decoder state held by a unique_ptr, so the state is destroyed
 * on every return path. When the current input slice is used up, each pass hands the decoder the
 * next one. It then drains at most one block of output into the string and acts on the decoder's
 * result. An empty input is refused, because the decoder asks for more data when none remains.
 */
#include "desktop/brotli_stream.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace desktop {

namespace {
constexpr std::size_t kBlock = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
}  // namespace

std::optional<std::string> decompress_brotli(std::span<const std::uint8_t> stored, std::size_t size_hint) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;

  std::string out;
  out.reserve(stored.size());
  std::uint8_t block[kBlock];
  std::size_t consumed = 0;  // bytes of `stored` handed to the decoder so far
  const std::uint8_t* next_in = stored.data();
  std::size_t avail_in = 0;

  for (;;) {
    if (avail_in == 0 && consumed < stored.size()) {
      next_in = stored.data() + consumed;
      avail_in = std::min(kBlock, stored.size() - consumed);
      consumed += avail_in;
    }
    std::uint8_t* next_out = block;
    std::size_t avail_out = kBlock;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Example: with 10,000 stored bytes and a hint of 300,000, the first append that would pass
    // 10,000 reserves 300,000 once. A hint at or below the current capacity never reserves.
    const std::size_t produced = kBlock - avail_out;
    // Growing by doubling from the stored size copies and faults in several times the output.
    if (out.size() + produced > out.capacity() && size_hint > out.capacity()) out.reserve(size_hint);
    out.append(reinterpret_cast<const char*>(block), produced);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0 || consumed != stored.size()) return std::nullopt;  // stray bytes after the stream
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stored.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      default:
        return std::nullopt;
    }
  }
}

}  // namespace desktop
