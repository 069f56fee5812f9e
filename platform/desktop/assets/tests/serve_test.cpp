/*
 * Tests the asset path end to end. A fixture provider keeps Brotli-compressed bytes in a map and
 * decodes them on every lookup, so serve_asset sees exactly what decompress_brotli yields, and a
 * stream that fails to decode reads as a missing asset. Separate tests cover path resolution and
 * fallbacks, UTF-8 repair of HTML bodies, damaged streams, decoding across many blocks, and the
 * choice of content type.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "desktop/assets.h"
#include "desktop/brotli_stream.h"

namespace {

using namespace std::string_literals;

std::vector<std::uint8_t> compress(const std::string& raw) {
  // The buffer is sized for the encoder's worst case plus slack, then shrunk to the written size;
  // encoding uses quality 5 and a 22-bit window.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const std::uint8_t*>(raw.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A small table over an in-memory map, decoded like the embedded one.
class FixtureProvider : public desktop::AssetProvider {
 public:
  void add(const std::string& key, const std::string& raw) { stored_[key] = compress(raw); }
  // Stores bytes as given, for deliberately damaged streams; assigning replaces any earlier entry
  // under the key.
  void add_stored(const std::string& key, std::vector<std::uint8_t> stored) { stored_[key] = std::move(stored); }

  std::optional<std::string> get(std::string_view key) const override {
    const auto it = stored_.find(std::string(key));
    if (it == stored_.end()) return std::nullopt;
    // Decoded without a size hint; a failed decode returns nothing, exactly as for an absent key.
    return desktop::decompress_brotli(it->second);
  }
  void for_each(const std::function<void(const desktop::StoredAsset&)>& fn) const override {
    for (const auto& [k, v] : stored_) fn({k, v});
  }
  std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }

 private:
  std::map<std::string, std::vector<std::uint8_t>> stored_;
};

const std::string kHost = "<!DOCTYPE html>\n<html><body><div id=\"root\"></div></body></html>";
const std::string kEntry = "import './chunk-Xy_9-abc.js';console.log('entry');";
const std::string kMap = R"({"version":3,"sources":[]})";
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
// The s suffix keeps the embedded NUL bytes; a plain literal would end the string at the first
// one.
const std::string kPng = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
const std::string kJpeg = "\xFF\xD8\xFF\xE0\0\x10JFIF"s;
const std::string kIco = "\0\0\1\0\1\0\x20\x20"s;
const std::string kDocs = "<p>docs</p>";
const std::string kGuide = "<p>guide</p>";
// Plain bodies whose only job is to show which key answered.
const std::string kOff = "fifty percent";
const std::string kCafe = "replaced byte";
const std::string kOverlong = "overlong slash";
const std::string kSmile = "smile";

FixtureProvider fixture() {
  FixtureProvider p;
  p.add("/index.html", kHost);
  p.add("/assets/index-CAdT_x-h.js", kEntry);
  p.add("/assets/index-CAdT_x-h.js.map", kMap);
  p.add("/brand/quendelworth-white-01.svg", kSvg);
  p.add("/brand/quendel_logo.png", kPng);
  p.add("/placeholder-avatar.jpg", kJpeg);
  p.add("/favicon.ico", kIco);
  p.add("/docs.html", kDocs);
  p.add("/guide/index.html", kGuide);
  // The key holds a literal "%", which both "/50%off.txt" and "/50%25off.txt" must reach.
  p.add("/50%off.txt", kOff);
  // Keys are stored as repaired paths appear: one U+FFFD where "%E9" or a cut-off "%C3" stood, two
  // for the pair C0 AF, and an intact four-byte sequence.
  p.add("/caf\xEF\xBF\xBD.txt", kCafe);
  p.add("/\xEF\xBF\xBD\xEF\xBF\xBD.txt", kOverlong);
  p.add("/\xF0\x9F\x98\x80.txt", kSmile);
  return p;
}

struct ResolveCase {
  const char* path;
  const std::string* body;
  const char* type;
};

TEST(ServeAsset, ResolvesPathsAndFallsBack) {
  const FixtureProvider p = fixture();
  // "/app/..." matches no candidate and gets the host page. The source map is found but answers
  // text/html, because neither its JSON nor "map" is recognised. The encoded SVG paths decode to
  // the stored key with hex digits of either case.
  const ResolveCase cases[] = {
      {"/", &kHost, "text/html"},
      {"", &kHost, "text/html"},
      {"/index.html", &kHost, "text/html"},
      {"/app/co_zK3mQ8vR2", &kHost, "text/html"},
      {"/app/co_zK3mQ8vR2/", &kHost, "text/html"},
      {"/assets/index-CAdT_x-h.js", &kEntry, "text/javascript"},
      {"//assets/index-CAdT_x-h.js", &kEntry, "text/javascript"},
      {"/assets/index-CAdT_x-h.js.map", &kMap, "text/html"},
      {"/missing.js", &kHost, "text/html"},
      {"/brand/quendelworth-white-01.svg", &kSvg, "image/svg+xml"},
      {"/brand/quendelworth%2Dwhite%2D01.svg", &kSvg, "image/svg+xml"},
      {"/brand/quendelworth%2dwhite%2d01.svg", &kSvg, "image/svg+xml"},
      {"/brand/quendelworth-white-01.svg/", &kSvg, "image/svg+xml"},
      {"/brand/quendel_logo.png", &kPng, "image/png"},
      {"/placeholder-avatar.jpg", &kJpeg, "image/jpeg"},
      {"/favicon.ico", &kIco, "image/vnd.microsoft.icon"},
      {"/docs", &kDocs, "text/html"},
      {"/guide", &kGuide, "text/html"},
      {"/guide/", &kGuide, "text/html"},
      {"/guide//", &kHost, "text/html"},  // only one trailing "/" is dropped
      {"/50%off.txt", &kOff, "text/plain"},     // "%of" is no escape and stays as it is
      {"/50%25off.txt", &kOff, "text/plain"},
      {"/brand/quendelworth-white-01.svg%2", &kHost, "text/html"},
      {"/caf%E9.txt", &kCafe, "text/plain"},         // lone Latin-1 byte
      {"/caf%C3.txt", &kCafe, "text/plain"},         // truncated sequence
      {"/%C0%AF.txt", &kOverlong, "text/plain"},     // overlong form, one replacement per byte
      {"/%F0%9F%98%80.txt", &kSmile, "text/plain"},  // well-formed four-byte sequence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = desktop::serve_asset(p, c.path);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, *c.body);
    EXPECT_EQ(r->content_type, c.type);
    EXPECT_TRUE(r->headers.empty());  // no policy header, none is configured
  }
}

TEST(ServeAsset, HtmlAnswersAreReadAsUtf8WithReplacements) {
  FixtureProvider p = fixture();
  // Overwrites the host page with a lone E9 byte and a valid three-byte sequence; only the invalid
  // byte is replaced.
  p.add("/index.html", "<!doctype html><p>caf\xE9 \xE2\x82\xAC</p>");
  p.add("/raw.txt", "caf\xE9");
  EXPECT_EQ(desktop::serve_asset(p, "/app/x")->body, "<!doctype html><p>caf\xEF\xBF\xBD \xE2\x82\xAC</p>");
  EXPECT_EQ(desktop::serve_asset(p, "/raw.txt")->body, "caf\xE9");  // other answers stay byte for byte
}

TEST(ServeAsset, CorruptStreamCountsAsMissing) {
  FixtureProvider p = fixture();
  std::vector<std::uint8_t> garbage{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02};
  p.add_stored("/docs", garbage);  // fails to decode, so "/docs.html" answers
  auto truncated = compress(kEntry);
  // Half a stream ends before the decoder is done, so it reads as missing. The host page answers
  // instead, typed by sniffing its HTML.
  truncated.resize(truncated.size() / 2);
  p.add_stored("/assets/index-CAdT_x-h.js", truncated);

  EXPECT_EQ(desktop::serve_asset(p, "/docs")->body, kDocs);
  const auto r = desktop::serve_asset(p, "/assets/index-CAdT_x-h.js");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, kHost);
  EXPECT_EQ(r->content_type, "text/html");

  // Once the host page itself fails to decode, any path that needs the fallback gets no answer,
  // while a key that still decodes is served.
  p.add_stored("/index.html", garbage);
  EXPECT_FALSE(desktop::serve_asset(p, "/app/x").has_value());
  EXPECT_FALSE(desktop::serve_asset(p, "/").has_value());
  EXPECT_EQ(desktop::serve_asset(p, "/docs.html")->body, kDocs);
}

TEST(DecompressBrotli, RoundTripsAcrossBlocksAndRejectsDamagedStreams) {
  // A fixed seed makes the input repeatable. About one byte in seven is random, which keeps the
  // compressed form above three input blocks so the decoder is refilled several times.
  std::mt19937 rng(7);
  std::string big;
  for (int i = 0; i < 300000; ++i) big.push_back(static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + i % 26));
  const auto stored = compress(big);
  ASSERT_GT(stored.size(), 3 * 4096u);
  EXPECT_EQ(desktop::decompress_brotli(stored), big);
  // A hint of 10 lies below the stored size and never reserves; the other two reserve up front;
  // all must give the same text.
  for (const std::size_t hint : {std::size_t{10}, big.size(), 4 * big.size()}) {  // the hint only reserves
    EXPECT_EQ(desktop::decompress_brotli(stored, hint), big);
  }

  // A valid stream of nothing decodes to an empty string, unlike the empty span below, which holds
  // no stream at all.
  const auto empty = compress("");
  EXPECT_EQ(desktop::decompress_brotli(empty), "");

  auto stray = stored;
  // One extra byte after a complete stream is refused; dropping the last byte leaves the stream
  // truncated.
  stray.push_back(0);
  EXPECT_FALSE(desktop::decompress_brotli(stray).has_value());
  auto cut = stored;
  cut.pop_back();
  EXPECT_FALSE(desktop::decompress_brotli(cut).has_value());
  EXPECT_FALSE(desktop::decompress_brotli({}).has_value());
}

struct TypeCase {
  std::string bytes;
  const char* path;
  const char* type;
};

TEST(ContentType, SignatureThenExtension) {
  // "<html\t>", "<scripts>" and a bare "<html" miss the HTML test and fall to the .js extension.
  // "ABC" and empty bodies carry no signature, so only the extension counts. Paths with no known
  // extension answer text/html.
  const TypeCase cases[] = {
      {kPng, "/x.bin", "image/png"},
      {kPng, "/x.svg", "image/svg+xml"},  // ".svg" is never sniffed
      {"<!-- logo --><svg/>", "/logo.svg", "image/svg+xml"},
      {"<!-- note -->", "/x.txt", "text/html"},
      {"GIF89a\1\0", "/x.png", "image/gif"},  // the signature wins over the extension
      {kJpeg, "/avatar", "image/jpeg"},
      {kIco, "/favicon.ico", "image/vnd.microsoft.icon"},
      {"%PDF-1.7\n", "/doc", "application/pdf"},
      {"\0asm\1\0\0\0"s, "/m", "application/wasm"},
      {"wOF2\0\1\0\0"s, "/f", "font/woff2"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "/p", "image/webp"},
      {"<!DOCTYPE html><html>", "/x.js", "text/html"},
      {"<!doctype HTML>", "/x.css", "text/html"},
      {" \n\t<ScRiPt>alert(1)", "/x.js", "text/html"},
      {"<BODY class=a>", "/x", "text/html"},
      {"<head>", "/x.json", "text/html"},
      {"<html\t>", "/x.js", "text/javascript"},  // only ">" or a space ends the tag
      {"<scripts>", "/x.js", "text/javascript"},
      {"<html", "/x.js", "text/javascript"},
      {"export{a}", "/x.js", "text/javascript"},
      {"export{a}", "/X.JS", "text/javascript"},
      {"body{}", "/x.css", "text/css"},
      {"{}", "/x.json", "application/json"},
      {"ABC", "/x.wasm", "application/wasm"},
      {"ABC", "/f.woff2", "font/woff2"},
      {"ABC", "/f.woff", "font/woff"},
      {"ABC", "/f.ttf", "font/ttf"},
      {R"({"version":3})", "/x.js.map", "text/html"},
      {"plain", "/x.unknown", "text/html"},
      {"plain", "/README", "text/html"},
      {"plain", "/dir.d/README", "text/html"},
      {"", "/x.js", "text/javascript"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " <- " + c.bytes);
    EXPECT_EQ(desktop::content_type_for(c.bytes, c.path), c.type);
  }
}

}  // namespace
