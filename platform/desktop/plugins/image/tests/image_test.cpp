/*
 * Tests the image plug-in by calling invoke directly, using PNG fixtures that gdk-pixbuf writes.
 * Each test gets a fresh plug-in and a temporary root, named after the process id, that holds the
 * Downloads and app data folders in paths_. SetUp empties the root and TearDown removes it; each
 * test creates the folders it needs. The tests cover decoding from bytes and from files, keeping
 * from_path inside the app folders, the new/rgba/close round trip, and bad input.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "image.h"

// After the test framework: gdk-pixbuf only to write the fixture files.
#include <gdk-pixbuf/gdk-pixbuf.h>

using namespace desktop;
namespace image = desktop::plugins::image;

namespace {

// A 3 x 2 image with distinct pixels; with_alpha false makes an RGB file.
GdkPixbuf* fixture(bool with_alpha) {
  // Gives each pixel distinct values from its x and y, and writes through the pixbuf's row stride.
  // For example, pixel (2, 1) with alpha gets 21, 102, 201, 120.
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, with_alpha, 8, 3, 2);
  const int channels = with_alpha ? 4 : 3, stride = gdk_pixbuf_get_rowstride(p);
  guint8* px = gdk_pixbuf_get_pixels(p);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      guint8* o = px + y * stride + x * channels;
      o[0] = static_cast<guint8>(10 * x + y);
      o[1] = static_cast<guint8>(100 + x);
      o[2] = static_cast<guint8>(200 + y);
      if (with_alpha) o[3] = static_cast<guint8>(50 * x + 20 * y);
    }
  return p;
}

// Packs the same per-pixel formulas as fixture, with alpha 255 when there is none, to match what
// from_pixbuf produces.
std::vector<std::uint8_t> expected_rgba(bool with_alpha) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      out.insert(out.end(), {static_cast<std::uint8_t>(10 * x + y), static_cast<std::uint8_t>(100 + x),
                             static_cast<std::uint8_t>(200 + y),
                             static_cast<std::uint8_t>(with_alpha ? 50 * x + 20 * y : 255)});
  return out;
}

class ImageCommands : public ::testing::Test {
 protected:
  // An unknown command fails the test and yields the Failure "not found".
  CommandResult call(std::string_view cmd, const nlohmann::json& args) {
    InvokeContext ctx{grant_, "main", paths_, {}, {}, {}};
    auto r = plugin_->invoke(cmd, args, ctx);
    EXPECT_TRUE(r.has_value()) << cmd;
    return r.value_or(Failure{"not found"});
  }
  nlohmann::json ok(std::string_view cmd, const nlohmann::json& args) {
    auto r = call(cmd, args);
    if (auto* f = std::get_if<Failure>(&r)) ADD_FAILURE() << cmd << ": " << f->message;
    return std::get_if<nlohmann::json>(&r) ? std::get<nlohmann::json>(r) : nlohmann::json();
  }
  void SetUp() override {
    // remove_all clears anything left by an earlier run with the same process id.
    root_ = std::filesystem::temp_directory_path() / ("qw-image-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    paths_.downloads = root_ / "Downloads";
    paths_.app_data = root_ / "data" / "app.example";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
  acl::Grant grant_;
  AppPaths paths_;
  // Each test gets a new plug-in, but resources() is not reset between tests.
  PluginPtr plugin_ = plugins::make_image();
};

TEST_F(ImageCommands, PngBytesAndFilesDecodeToRgba) {
  // Runs once for RGBA and once for RGB, so the filled-in alpha of 255 is checked too.
  for (bool alpha : {true, false}) {
    GdkPixbuf* p = fixture(alpha);
    gchar* buf = nullptr;
    gsize len = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(p, &buf, &len, "png", nullptr, nullptr));
    // Copies the PNG bytes as ints, so each byte becomes one JSON number for bytes_arg.
    std::vector<int> bytes(reinterpret_cast<guint8*>(buf), reinterpret_cast<guint8*>(buf) + len);
    g_free(buf);

    auto rid = ok("from_bytes", {{"bytes", bytes}});
    EXPECT_EQ(ok("size", {{"rid", rid}}), (nlohmann::json{{"width", 3}, {"height", 2}}));
    EXPECT_EQ(ok("rgba", {{"rid", rid}}).get<std::vector<std::uint8_t>>(), expected_rgba(alpha)) << alpha;

    std::filesystem::create_directories(paths_.downloads);
    auto file = paths_.downloads / "fixture.png";
    ASSERT_TRUE(gdk_pixbuf_save(p, file.c_str(), "png", nullptr, nullptr));
    auto from_file = ok("from_path", {{"path", file.native()}});
    // Each call that makes an image stores a new resource, so the file's id differs from the id
    // made from bytes.
    EXPECT_NE(from_file, rid);
    EXPECT_EQ(ok("rgba", {{"rid", from_file}}).get<std::vector<std::uint8_t>>(), expected_rgba(alpha));
    std::filesystem::remove(file);
    g_object_unref(p);
  }
}

// Files outside the Downloads and data folders are never read, and the answer for them is the same
// whether or not they exist; a FIFO inside is refused at once instead of waiting for a writer.
TEST_F(ImageCommands, FromPathKeepsToTheAppFolders) {
  namespace fs = std::filesystem;
  fs::create_directories(paths_.downloads);
  fs::create_directories(paths_.app_data);
  fs::create_directories(root_ / "outside");
  GdkPixbuf* p = fixture(true);
  ASSERT_TRUE(gdk_pixbuf_save(p, (root_ / "outside" / "secret.png").c_str(), "png", nullptr, nullptr));
  ASSERT_TRUE(gdk_pixbuf_save(p, (paths_.app_data / "icon.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(p);
  fs::create_symlink(root_ / "outside" / "secret.png", paths_.downloads / "link.png");
  ASSERT_EQ(::mkfifo((paths_.downloads / "pipe.png").c_str(), 0600), 0);
  auto outside = [](const fs::path& x) { return "The path " + x.string() + " is outside the Downloads folder"; };
  struct Case {
    fs::path path;
    std::string failure;  // prefix; empty: read
  };
  // Outside paths all get the same message: an existing file, a missing one, one reached through
  // "..", and a symlink pointing outside. The FIFO fails in load without waiting, a missing file
  // inside Downloads fails with "The item", and a relative path is refused as not absolute.
  const Case cases[] = {
      {paths_.app_data / "icon.png", ""},
      {root_ / "outside" / "secret.png", outside(root_ / "outside" / "secret.png")},
      {root_ / "outside" / "missing.png", outside(root_ / "outside" / "missing.png")},
      {paths_.downloads / ".." / "outside" / "secret.png", outside(paths_.downloads / ".." / "outside" / "secret.png")},
      {paths_.downloads / "link.png", outside(paths_.downloads / "link.png")},
      {paths_.downloads / "pipe.png", "Couldn't read the image"},
      {paths_.downloads / "missing.png", "The item"},
      {"relative.png", "The path relative.png is not absolute"},
  };
  for (const auto& c : cases) {
    auto r = call("from_path", {{"path", c.path.string()}});
    if (c.failure.empty()) {
      EXPECT_TRUE(std::holds_alternative<nlohmann::json>(r)) << c.path;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Failure>(r)) << c.path;
    // rfind(prefix, 0) == 0 checks that the message starts with the prefix.
    EXPECT_EQ(std::get<Failure>(r).message.rfind(c.failure, 0), 0u) << c.path << ": " << std::get<Failure>(r).message;
  }
}

TEST_F(ImageCommands, NewKeepsPixelsUntilClosed) {
  std::vector<int> rgba(2 * 2 * 4);
  // Values are i * 7 for i from 0 to 15, so the largest is 105, within 0-255.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<int>(i * 7);
  auto rid = ok("new", {{"rgba", rgba}, {"width", 2}, {"height", 2}});
  EXPECT_EQ(ok("rgba", {{"rid", rid}}), nlohmann::json(rgba));
  // Closing through the registry makes the plug-in's later lookup of that id fail.
  EXPECT_TRUE(resources().close(rid.get<std::uint64_t>()));
  EXPECT_TRUE(std::holds_alternative<Failure>(call("size", {{"rid", rid}})));
}

TEST_F(ImageCommands, BadInputFailsClearly) {
  // 15 bytes for a 2 x 2 image, one short of the 16 the message must name.
  auto wrong_size = call("new", {{"rgba", std::vector<int>(15, 0)}, {"width", 2}, {"height", 2}});
  ASSERT_TRUE(std::holds_alternative<Failure>(wrong_size));
  EXPECT_NE(std::get<Failure>(wrong_size).message.find("needs 16 bytes"), std::string::npos);
  // 300 is out of the byte range, so bytes_arg refuses it.
  EXPECT_TRUE(std::holds_alternative<Failure>(call("new", {{"rgba", {300, 0, 0, 0}}, {"width", 1}, {"height", 1}})));
  EXPECT_TRUE(std::holds_alternative<Failure>(call("from_bytes", {{"bytes", {1, 2, 3, 4, 5}}})));
  EXPECT_TRUE(std::holds_alternative<Failure>(call("from_path", {{"path", "/nonexistent/x.png"}})));
  EXPECT_TRUE(std::holds_alternative<Failure>(call("rgba", {{"rid", 999999}})));
}

}  // namespace
