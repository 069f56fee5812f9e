// Answers application-scheme requests from an asset provider.
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "desktop/assets.h"

namespace desktop {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kHostPage = "/index.html";

// Copies `in`, replacing every ill-formed UTF-8 sequence (each maximal ill-formed subpart) with U+FFFD.
std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t len = 0;
    // lo and hi bound only the first continuation byte. They tighten for E0, ED, F0 and F4, then
    // reset to the full continuation range, so later bytes need only 80 to BF.
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && j - i < len) {
      const auto b = static_cast<unsigned char>(in[j]);
      if (b < lo || b > hi) break;
      lo = 0x80;
      hi = 0xBF;
      ++j;
    }
    if (j - i == len) {
      out.append(in.substr(i, len));
    } else {
      out.append(kReplacement);
    }
    // On a failed sequence, j stops at the offending byte, which is read again as a possible lead.
    // Example: bytes C3 2E give one replacement and keep the '.'. The pair C0 AF gives two
    // replacements, because neither byte can start a sequence.
    i = j;
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" becomes the byte XY; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // The test i + 2 < size requires both hex digits to exist, so a trailing "%" or "%2" is copied
    // unchanged.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int h = hex_value(in[i + 1]);
      const int l = hex_value(in[i + 2]);
      if (h >= 0 && l >= 0) {
        // Decoding is single-pass: "%25" yields "%", which is not read again, so "/50%25off.txt"
        // and "/50%off.txt" reach the same key. The byte can be any value; serve_asset repairs
        // invalid UTF-8 afterwards.
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != lower(prefix[i])) return false;
  }
  return true;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool ends_with_nocase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && starts_with_nocase(s.substr(s.size() - suffix.size()), suffix);
}

struct Signature {
  std::string_view magic;
  std::size_t offset;
  std::string_view type;
};

// Entries are checked in order and the first match wins. The AVIF entry must stay ahead of the
// generic entry at the same offset, which would otherwise report video/mp4.
constexpr std::array kBinarySignatures{
    Signature{"\x89PNG\r\n\x1A\n"sv, 0, "image/png"},
    Signature{"\xFF\xD8\xFF"sv, 0, "image/jpeg"},
    Signature{"GIF87a"sv, 0, "image/gif"},
    Signature{"GIF89a"sv, 0, "image/gif"},
    Signature{"\0\0\1\0"sv, 0, "image/vnd.microsoft.icon"},
    Signature{"%PDF-"sv, 0, "application/pdf"},
    Signature{"\0asm"sv, 0, "application/wasm"},
    Signature{"wOFF"sv, 0, "font/woff"},
    Signature{"wOF2"sv, 0, "font/woff2"},
    Signature{"\0\1\0\0"sv, 0, "font/ttf"},
    Signature{"OTTO"sv, 0, "font/otf"},
    Signature{"PK\3\4"sv, 0, "application/zip"},
    Signature{"\x1F\x8B\x08"sv, 0, "application/gzip"},
    Signature{"OggS\0"sv, 0, "audio/ogg"},
    Signature{"ID3"sv, 0, "audio/mpeg"},
    Signature{"\x1A\x45\xDF\xA3"sv, 0, "video/webm"},
    Signature{"ftypavif"sv, 4, "image/avif"},
    Signature{"ftyp"sv, 4, "video/mp4"},
};

// First tags that mark a document as HTML, each followed by ">" or a space.
constexpr std::array kHtmlTags{
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv, "<DIV"sv, "<FONT"sv,
    "<TABLE"sv, "<A"sv, "<STYLE"sv, "<TITLE"sv, "<B"sv, "<BODY"sv, "<BR"sv, "<P"sv, "<!--"sv,
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The type the bytes' signature names; empty when none is recognised (plain text included).
std::string_view sniff(std::string_view bytes) {
  for (const auto& sig : kBinarySignatures) {
    if (bytes.size() >= sig.offset + sig.magic.size() &&
        bytes.substr(sig.offset, sig.magic.size()) == sig.magic) {
      return sig.type;
    }
  }
  // RIFF containers carry their form type in bytes 8 to 11, so twelve bytes are needed before
  // either is read.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF"sv) {
    if (bytes.substr(8, 4) == "WEBP"sv) return "image/webp";
    if (bytes.substr(8, 4) == "WAVE"sv) return "audio/wav";
  }
  if (bytes.size() >= 14 && bytes.substr(0, 2) == "BM"sv && bytes.substr(6, 4) == "\0\0\0\0"sv) {
    return "image/bmp";
  }

  std::size_t i = 0;
  while (i < bytes.size() && is_space(bytes[i])) ++i;
  const std::string_view text = bytes.substr(i);
  for (const auto tag : kHtmlTags) {
    // The strict size test leaves room for one byte after the tag, so "<html" alone is not HTML. A
    // tab after the tag also fails, and "<scripts>" fails because the next byte is 's'.
    if (text.size() > tag.size() && starts_with_nocase(text, tag)) {
      const char next = text[tag.size()];
      if (next == '>' || next == ' ') return "text/html";
    }
  }
  if (text.starts_with("<?xml"sv)) return "text/xml";
  return {};
}

struct Extension {
  std::string_view ext;
  std::string_view type;
};

constexpr std::array kExtensions{
    Extension{"html", "text/html"},
    Extension{"htm", "text/html"},
    Extension{"js", "text/javascript"},
    Extension{"mjs", "text/javascript"},
    Extension{"css", "text/css"},
    Extension{"json", "application/json"},
    Extension{"svg", "image/svg+xml"},
    Extension{"ico", "image/vnd.microsoft.icon"},
    Extension{"png", "image/png"},
    Extension{"jpg", "image/jpeg"},
    Extension{"jpeg", "image/jpeg"},
    Extension{"gif", "image/gif"},
    Extension{"webp", "image/webp"},
    Extension{"avif", "image/avif"},
    Extension{"bmp", "image/bmp"},
    Extension{"wasm", "application/wasm"},
    Extension{"woff2", "font/woff2"},
    Extension{"woff", "font/woff"},
    Extension{"ttf", "font/ttf"},
    Extension{"otf", "font/otf"},
    Extension{"txt", "text/plain"},
    Extension{"csv", "text/csv"},
    Extension{"xml", "application/xml"},
    Extension{"pdf", "application/pdf"},
    Extension{"zip", "application/zip"},
    Extension{"mp3", "audio/mpeg"},
    Extension{"wav", "audio/wav"},
    Extension{"ogg", "audio/ogg"},
    Extension{"mp4", "video/mp4"},
    Extension{"webm", "video/webm"},
};

// Only the last path segment is searched for a dot, so "/dir.d/README" has no extension. For
// "x.js.map" the extension is "map", which is unlisted and gives text/html. Matching ignores case
// but needs equal length, so "X.JS" finds "js".
std::string_view type_for_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    for (const auto& e : kExtensions) {
      if (e.ext.size() == ext.size() && starts_with_nocase(ext, e.ext)) return e.type;
    }
  }
  return "text/html";  // what the scheme answers for an extension it does not know
}

}  // namespace

// A path ending in .svg, in any case, skips sniffing; SVG text starting with "<!--" would
// otherwise sniff as text/html. Every other path takes a recognised signature first, so GIF bytes
// under "/x.png" answer image/gif.
std::string content_type_for(std::string_view bytes, std::string_view request_path) {
  if (!ends_with_nocase(request_path, ".svg")) {
    const std::string_view sniffed = sniff(bytes);
    if (!sniffed.empty()) return std::string(sniffed);
  }
  return std::string(type_for_extension(request_path));
}

std::optional<SchemeResponse> serve_asset(const AssetProvider& provider, std::string_view request_path) {
  // Only one trailing slash is dropped. "/guide/" looks up "/guide", while "/guide//" keeps
  // "/guide/" and ends on the host page.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  const std::string path = utf8_lossy(percent_decode(request_path));

  std::string key;
  if (path.empty()) {
    key = kHostPage;
  } else {
    // One leading slash is removed and one added back unless the rest still starts with one. So
    // "//assets/a.js" and "/assets/a.js" both give "/assets/a.js", and a path with no slash gains
    // one.
    std::string_view rest = path;
    if (rest.front() == '/') rest.remove_prefix(1);
    if (!rest.starts_with('/')) key.push_back('/');
    key.append(rest);
  }

  // Candidates are tried in this order. One the provider cannot produce, whether missing or
  // failing to decode, is skipped; the answer is empty only when even the host page fails.
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", std::string(kHostPage)};
  for (const auto& candidate : candidates) {
    std::optional<std::string> bytes = provider.get(candidate);
    if (!bytes) continue;
    SchemeResponse response;
    // The type comes from the decoded request path, not the candidate found. So "/docs" served
    // from "/docs.html" has no extension and falls back to text/html, and "/missing.js" answered
    // by the host page is sniffed as HTML.
    response.content_type = content_type_for(*bytes, path);
    // Only bodies found under a key ending in .html (case-sensitive) are repaired as UTF-8; every
    // other body is moved out unchanged.
    response.body = ends_with(candidate, ".html") ? utf8_lossy(*bytes) : std::move(*bytes);
    return response;
  }
  return std::nullopt;
}

}  // namespace desktop
