#include <algorithm>
#include <cctype>
#include <charconv>

#include "desktop/context.h"

namespace desktop {

namespace {

// Digits only, so no sign or space; "0" passes but "01" does not; from_chars reports overflow past
// the 64-bit range, which also returns false.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && ptr == s.data() + s.size();
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones in the pre-release part have no leading zero.
bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    bool numeric = true;
    for (char c : id) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
      if (!(c >= '0' && c <= '9')) numeric = false;
    }
    // Only numeric identifiers are held to this, and only in the pre-release: "1.0.0-01" is
    // refused while "1.0.0-0a" and "1.0.0+01" are accepted.
    if (numeric_no_leading_zero && numeric && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  // The '+' is split off first, so a '-' inside build metadata, as in "1.0.0+a-b", stays in build
  // and is not read as a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return std::nullopt;
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return std::nullopt;
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    if (!parse_number(rest.substr(0, dot), *parts[i])) return std::nullopt;
    // After the third number rest is emptied; when i is 2 the dot is npos, so the substr above
    // took the whole remainder.
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

std::optional<Url> Url::parse(std::string_view text) {
  auto colon = text.find("://");
  // colon of 0 means an empty scheme; this also guarantees u.scheme[0] exists for the letter check
  // below.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Url u;
  for (char c : text.substr(0, colon)) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    u.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (!std::isalpha(static_cast<unsigned char>(u.scheme[0]))) return std::nullopt;
  std::string_view rest = text.substr(colon + 3);
  auto path_start = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, path_start);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  // The last ':' starts the port only when the authority has no ']': "localhost:3003" gives host
  // "localhost" and port 3003; "host:" fails because parse_number refuses the empty text.
  if (auto pc = authority.rfind(':'); pc != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    std::uint64_t port = 0;
    if (!parse_number(authority.substr(pc + 1), port) || port > 65535) return std::nullopt;
    u.port = static_cast<std::uint16_t>(port);
    authority = authority.substr(0, pc);
  }
  if (authority.empty()) return std::nullopt;
  for (char c : authority) u.host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  u.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
  if (u.path[0] != '/') u.path = "/" + u.path;
  return u;
}

std::string Url::origin() const {
  std::string s = scheme + "://" + host;
  // The port appears only when the text gave one; no default port is filled in for the scheme.
  if (port) s += ":" + std::to_string(*port);
  return s;
}

std::string Url::to_string() const { return origin() + path; }

}  // namespace desktop
