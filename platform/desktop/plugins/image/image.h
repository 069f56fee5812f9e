// Images as resource ids: RGBA pixels kept in a small thread-safe table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "desktop/plugin.h"

namespace desktop::plugins {

// Commands: new {rgba, width, height}, from_bytes {bytes}, from_path {path} answer a resource id;
// rgba {rid} answers the pixels (an array of numbers), size {rid} answers {width, height}.
PluginPtr make_image();

namespace image {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// The table behind the resource ids; shared with whoever else hands out or closes images.
class Table {
 public:
  std::uint64_t add(std::shared_ptr<const Image> image);
  std::shared_ptr<const Image> get(std::uint64_t rid) const;
  bool close(std::uint64_t rid);
};
Table& table();

// Decodes PNG (and the other formats gdk-pixbuf reads) into RGBA, or a failure text.
std::variant<Image, std::string> decode(const std::vector<std::uint8_t>& bytes);
std::variant<Image, std::string> load(const std::string& path);

}  // namespace image
}  // namespace desktop::plugins
