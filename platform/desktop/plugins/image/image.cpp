/*
 * Decodes image bytes or files through gdk-pixbuf into packed 8-bit RGBA, and offers them as the
 * "image" plug-in. Each command that makes an image stores it in the resource registry and answers
 * with its id. "new" takes raw pixels with a width and height; "from_bytes" decodes bytes;
 * "from_path" first checks the path with item_in_app_folders, then reads it through load; "rgba"
 * and "size" look up an id. load opens the file without blocking, refuses anything that is not a
 * regular file or is over 64 MiB, reads it whole and hands it to decode. Unknown commands return
 * nullopt.
 */
#include "image.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desktop/path_scope.h"

namespace desktop::plugins::image {
namespace {

// 64 << 20 = 67108864 bytes, the 64 MiB named in load's message.
constexpr off_t kMaxImageFile = off_t{64} << 20;

// Accepts only 8-bit RGB, and copies row by row using the row stride, because source rows can be
// longer than width * channels. Each output pixel takes 4 bytes, with alpha set to 255 when the
// source has none. For example, pixel (1, 1) of a 3-wide image lands at (1*3 + 1)*4 = 16.
Result<Image> from_pixbuf(GdkPixbuf* pixbuf) {
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    return Failure{"The image uses a pixel format that is not supported."};
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
  Image img;
  img.width = static_cast<std::uint32_t>(w);
  img.height = static_cast<std::uint32_t>(h);
  img.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const guint8* row = src + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      std::uint8_t* out = &img.rgba[(static_cast<size_t>(y) * w + x) * 4];
      const guint8* in = row + static_cast<size_t>(x) * channels;
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = alpha ? in[3] : 255;
    }
  }
  return img;
}

// Takes ownership of error and frees it; the text becomes, for example, "what: message".
Failure error_text(const char* what, GError* error) {
  std::string text = std::string(what) + (error ? std::string(": ") + error->message : std::string());
  if (error) g_error_free(error);
  return Failure{std::move(text)};
}

}  // namespace

// gdk_pixbuf_loader_get_pixbuf returns a pixbuf that the loader owns, so from_pixbuf copies the
// pixels before the loader is unreferenced.
Result<Image> decode(const std::vector<std::uint8_t>& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  if (!gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) ||
      !gdk_pixbuf_loader_close(loader, &error)) {
    if (!error) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return error_text("The bytes are not an image that can be read", error);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  // Covers a close that succeeded without producing a pixbuf.
  auto result = pixbuf ? from_pixbuf(pixbuf) : Result<Image>{Failure{"The bytes are not an image that can be read."}};
  g_object_unref(loader);
  return result;
}

Result<Image> load(const std::string& path) {
  // Opened without blocking (a FIFO would wait for a writer) and read only when it is a file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failure{"Couldn't read the image " + path + ": " + std::strerror(errno)};
  struct stat st {};
  // Checks the type and size on the descriptor already open, so the checked file is the one that
  // gets read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Failure{"Couldn't read the image " + path + ": it is not a regular file."};
  }
  if (st.st_size > kMaxImageFile) {
    ::close(fd);
    return Failure{"Couldn't read the image " + path + ": the file is larger than 64 MiB."};
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    // Retries reads cut short by a signal, and stops at end of file or on an error.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Keeps only the bytes actually read; if the file shrank after fstat, fewer bytes go to decode.
  bytes.resize(got);
  auto result = decode(bytes);
  if (!result.ok()) return Failure{"Couldn't read the image " + path + ": " + result.error()};
  return result;
}

namespace {

// Accepts JSON integers from 0 upward; a float such as 2.5 or a negative number is refused.
bool is_whole(const nlohmann::json& v) { return v.is_number_integer() && v.get<std::int64_t>() >= 0; }

// Returns nullopt when the key is missing, is not an array, or holds any element that is not an
// integer from 0 to 255. An empty array gives an empty vector.
std::optional<std::vector<std::uint8_t>> bytes_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(it->size());
  for (const auto& b : *it) {
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(b.get<int>()));
  }
  return out;
}

// A failure passes through unchanged; otherwise the image is stored as a shared const Image, and
// its resource id becomes the JSON answer.
CommandResult added(Result<Image> made) {
  if (!made.ok()) return made.failure();
  return nlohmann::json(resources().allocate(std::make_shared<const Image>(std::move(made).value())));
}

class ImagePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "image"; }

  std::optional<CommandResult> invoke(std::string_view c, const nlohmann::json& args, const InvokeContext& ctx) override {
    if (c == "new") {
      auto rgba = bytes_arg(args, "rgba");
      auto w = args.find("width"), h = args.find("height");
      // Width and height are checked against UINT32_MAX before get<std::uint32_t>, so large values
      // are refused instead of being narrowed.
      if (!rgba || w == args.end() || h == args.end() || !is_whole(*w) || !is_whole(*h) ||
          w->get<std::int64_t>() > UINT32_MAX || h->get<std::int64_t>() > UINT32_MAX)
        return Failure{"Give the pixels as \"rgba\" (numbers 0-255) with a whole \"width\" and \"height\"."};
      Image img{w->get<std::uint32_t>(), h->get<std::uint32_t>(), std::move(*rgba)};
      // Zero sizes are refused, and the byte count must be exactly width * height * 4; for
      // example, 2 x 2 needs 16.
      if (img.width == 0 || img.height == 0 ||
          img.rgba.size() != static_cast<size_t>(img.width) * img.height * 4)
        return Failure{"The pixels do not fit the size: " + std::to_string(img.width) + " x " +
                       std::to_string(img.height) + " needs " +
                       std::to_string(static_cast<size_t>(img.width) * img.height * 4) + " bytes."};
      return added(std::move(img));
    }
    if (c == "from_bytes") {
      auto bytes = bytes_arg(args, "bytes");
      if (!bytes) return Failure{"Give the image file's bytes as \"bytes\" (numbers 0-255)."};
      return added(decode(*bytes));
    }
    if (c == "from_path") {
      auto it = args.find("path");
      if (it == args.end() || !it->is_string()) return Failure{"Give the image file as \"path\"."};
      // A path that is refused here returns item_in_app_folders' failure unchanged, without
      // opening the file.
      auto item = item_in_app_folders(it->get<std::string>(), ctx.paths);
      if (!item.ok()) return item.failure();
      return added(load(item.value().string()));
    }
    if (c == "rgba" || c == "size") {
      auto it = args.find("rid");
      // A missing or non-whole rid, or an id that is unknown or closed, leaves img null.
      auto img = it != args.end() && is_whole(*it) ? resources().get<const Image>(it->get<std::uint64_t>()) : nullptr;
      if (!img) return Failure{"No image with this resource id; it may have been closed."};
      if (c == "size") return nlohmann::json{{"width", img->width}, {"height", img->height}};
      return nlohmann::json(img->rgba);
    }
    return std::nullopt;
  }
};

}  // namespace
}  // namespace desktop::plugins::image

namespace desktop::plugins {
PluginPtr make_image() { return std::make_unique<image::ImagePlugin>(); }
}  // namespace desktop::plugins
