// The framework's asset interface and the application URL scheme's answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop {

// One embedded asset as stored in the program image: its key and its compressed bytes.
struct StoredAsset {
  std::string_view key;
  std::span<const std::uint8_t> stored;
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void setup() {}
  // Decompressed bytes, or nothing when the key is unknown or its stream does not decode.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  virtual void for_each(const std::function<void(const StoredAsset&)>& fn) const = 0;
  // Script hashes ("'sha256-…'") plus the hashes of the given page.
  virtual std::vector<std::string> csp_hashes(std::string_view page) const = 0;
};

// What the application URL scheme hands to the web view for one request.
struct SchemeResponse {
  int status = 200;
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Resolves a request path against the provider (fallbacks, percent-decoding, content type).
// Fails (nullopt) only if even the host page cannot be produced.
std::optional<SchemeResponse> serve_asset(const AssetProvider& provider, std::string_view request_path);

// Content type from the bytes' signature and the requested path.
std::string content_type_for(std::string_view bytes, std::string_view request_path);

}  // namespace desktop
