/*
 * Implements the updater plugin. check fetches a JSON manifest over HTTPS from the first
 * configured endpoint and compares its semantic version with the running version and with any
 * version already installed. If the offer is newer, it stores the package address and Minisign
 * signature as a Pending resource under a numeric rid. download fetches that package, verifies the
 * signature and trusted comment against the configured Ed25519 key, requires the signed version to
 * equal the offered one, and gunzips the result into the Pending entry. install writes those bytes
 * over the target executable, so the three calls must come in that order for one rid.
 */
#include "updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/app.h"
#include "desktop/replace_file.h"
#include "desktop/resources.h"
#include "desktop/trusted_cert.h"

namespace desktop::plugins {

using nlohmann::json;

namespace updater {
namespace {

// Parsed semantic version: core holds major, minor and patch; pre holds the dot-separated
// pre-release identifiers and is empty for a release.
struct Version {
  std::uint64_t core[3]{};
  std::vector<std::string> pre;
};

// True only for a non-empty run of ASCII digits; both core version parts and numeric pre-release
// identifiers are tested with it.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Always yields at least one piece and keeps empty ones: "a..b" gives "a", "", "b", and "" gives
// one empty piece, which callers rely on to reject empty parts.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// Build metadata after '+' is dropped first, so a '-' inside it is not taken as a pre-release. For
// "1.2.3-beta.1+x", core becomes {1,2,3} and pre becomes {"beta","1"}.
std::optional<Version> parse_version(std::string_view text) {
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  Version v;
  std::string_view core = text;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    for (auto id : split(text.substr(dash + 1), '.')) {
      // An empty identifier, as in "1.0.0-" or "1.0.0-a..b", makes the whole version invalid.
      if (id.empty()) return std::nullopt;
      v.pre.emplace_back(id);
    }
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    // A limit of 18 digits keeps stoull within uint64 range, since 10^18 − 1 is below 2^64, so the
    // conversion cannot throw.
    if (!all_digits(parts[i]) || parts[i].size() > 18) return std::nullopt;
    v.core[i] = std::stoull(std::string(parts[i]));
  }
  return v;
}

// Gives a three-way result of −1, 0 or 1. Digit-only identifiers compare by length and then by
// text, so "9" < "10" even though "9" > "10" as plain strings.
int compare_identifier(const std::string& a, const std::string& b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
}

// Base64 text never decodes to more bytes than its length, so an output buffer of in.size() is
// enough. CR, LF and spaces are skipped, and any other bad character answers nothing.
std::optional<std::string> decode_base64(std::string_view in) {
  std::string out(in.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), in.data(), in.size(), "\r\n ",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// Lines ending in CRLF or LF lose the CR and blank lines are dropped, so the line counts checked
// by the key and signature parsers ignore trailing newlines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (auto line : split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string hex_id(const std::uint8_t* id) {
  // Minisign shows key ids as the little-endian number in upper-case hex.
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  // Bytes are emitted from id[7] down to id[0], two hex digits each, giving 16 characters.
  for (int i = 7; i >= 0; --i) {
    s += hex[id[i] >> 4];
    s += hex[id[i] & 15];
  }
  return s;
}

}  // namespace

// Follows semantic-version precedence: core numbers first, then pre-release identifiers. If either
// string fails parse_version, nothing is answered.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (va->core[i] != vb->core[i]) return va->core[i] < vb->core[i] ? -1 : 1;
  if (va->pre.empty() != vb->pre.empty()) return va->pre.empty() ? 1 : -1;  // a release beats its pre-releases
  for (std::size_t i = 0; i < va->pre.size() && i < vb->pre.size(); ++i)
    if (int c = compare_identifier(va->pre[i], vb->pre[i])) return c;
  // When all shared identifiers are equal, the version with more identifiers sorts later:
  // "1.0.0-alpha" < "1.0.0-alpha.1".
  if (va->pre.size() != vb->pre.size()) return va->pre.size() < vb->pre.size() ? -1 : 1;
  return 0;
}

// The decoded key is 42 bytes: two algorithm bytes "Ed", an 8-byte key id, then the 32-byte
// Ed25519 key.
Result<PublicKey> parse_public_key(std::string_view text) {
  auto lines = lines_of(text);
  // A single line that is not a comment may be the whole key file in base64. If it decodes to text
  // starting with the comment marker, that text is parsed again; otherwise the line is tried as
  // the key line itself.
  if (lines.size() == 1 && !starts_with(lines[0], "untrusted comment:")) {
    auto raw = decode_base64(lines[0]);
    if (raw && starts_with(*raw, "untrusted comment:")) return parse_public_key(*raw);
  }
  std::string_view key_line;
  if (lines.size() == 2 && starts_with(lines[0], "untrusted comment:"))
    key_line = lines[1];
  else if (lines.size() == 1)
    key_line = lines[0];
  else
    return Failure{"it is neither a Minisign public key file nor its key line"};
  auto raw = decode_base64(key_line);
  if (!raw || raw->size() != 2 + 8 + 32) return Failure{"its key line is not a 42-byte base64 key"};
  // Keys accept only "Ed", while signatures below accept either "Ed" or "ED".
  if (raw->substr(0, 2) != "Ed") return Failure{"it is not an Ed25519 key"};
  PublicKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

// Expects exactly four non-blank lines: untrusted comment, signature line, trusted comment, and
// the signature over the trusted comment. The signature line decodes to 74 bytes: algorithm,
// 8-byte key id, 64-byte signature.
Result<std::string> verify_signature(const PublicKey& key, std::string_view data, std::string_view signature_file) {
  auto refuse = [](std::string why) { return Failure{std::move(why)}; };
  if (sodium_init() < 0) return refuse("the signature library could not start");
  auto lines = lines_of(signature_file);
  if (lines.size() != 4 || !starts_with(lines[0], "untrusted comment:") ||
      !starts_with(lines[2], "trusted comment: "))
    return refuse("the signature is not a Minisign signature file");
  auto sig = decode_base64(lines[1]);
  if (!sig || sig->size() != 2 + 8 + 64) return refuse("the signature line is malformed");
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return refuse("the trusted comment's signature is malformed");
  const auto* s = reinterpret_cast<const unsigned char*>(sig->data());
  // Key ids are compared before any cryptography, so a package signed with another key gets a
  // message naming both ids rather than a bare mismatch.
  if (std::memcmp(s + 2, key.key_id.data(), 8) != 0)
    return refuse("it was signed by another key (" + hex_id(s + 2) + ", expected " + hex_id(key.key_id.data()) + ")");

  const std::string algorithm = sig->substr(0, 2);
  bool ok = false;
  if (algorithm == "ED") {  // the file's BLAKE2b-512 hash is signed
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(s + 10, hash, sizeof hash, key.key.data()) == 0;
  } else if (algorithm == "Ed") {
    ok = crypto_sign_verify_detached(s + 10, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                     key.key.data()) == 0;
  } else {
    return refuse("its signature algorithm is unknown");
  }
  if (!ok) return refuse("the package does not match its signature (it was changed or damaged)");

  // The trusted comment is returned only after this second check. That signature covers the 64
  // signature bytes followed by the comment text, which ties the comment to this particular
  // package signature.
  const std::string_view trusted = lines[2].substr(std::strlen("trusted comment: "));
  std::string signed_part(reinterpret_cast<const char*>(s + 10), 64);
  signed_part.append(trusted);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                  key.key.data()) != 0)
    return refuse("its trusted comment was changed after signing");
  return std::string(trusted);
}

Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes,
                                const std::function<void()>& before_rename) {
  // The parent directory is opened once and its descriptor is passed to replace_file, so the
  // temporary ".<name>.update-" file and the rename both happen in that directory.
  const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0)
    return Failure{"Can't write the update beside " + target.string() + ": " + std::strerror(errno) +
                   ". Install the new version by hand."};
  struct stat st{};
  // The new file keeps the old file's permission bits plus owner-execute, so an old 0644 file
  // becomes 0744. If target cannot be stat'ed, 0755 is used.
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) | S_IXUSR : 0755;
  std::optional<ReplaceError> failed;
  try {
    // The temporary file is created with 0600 and receives the final mode only at the mode step.
    failed = replace_file(dfd, target.filename().c_str(), bytes, "." + target.filename().string() + ".update-", "",
                          0600, mode, before_rename);
  } catch (const std::exception& e) {
    ::close(dfd);
    // Any exception, including one thrown by before_rename, lands here; the directory descriptor
    // is closed on this path as well.
    return Failure{std::string("Installing the update was interrupted: ") + e.what() +
                   "; the installed program is unchanged."};
  }
  ::close(dfd);
  if (!failed) return {};
  // A create failure is sent to a manual install, as an unopenable directory is; failures in later
  // steps report which step failed.
  if (failed->step == ReplaceError::create)
    return Failure{"Can't write the update beside " + target.string() + ": " + std::strerror(failed->error) +
                   ". Install the new version by hand."};
  const char* what = failed->step == ReplaceError::write  ? "writing the new program"
                     : failed->step == ReplaceError::mode ? "making the new program executable"
                     : failed->step == ReplaceError::rename ? "putting the new program in place"
                                                            : "saving the new program";
  return Failure{std::string("Installing the update failed while ") + what + " (" + std::strerror(failed->error) +
                 "); the installed program is unchanged."};
}

}  // namespace updater

namespace {

// By default check allows 30 s for the whole request. Manifest answers are capped at 1 MiB,
// packages at 512 MiB and unpacked programs at 1 GiB.
constexpr long kDefaultCheckTimeoutMs = 30000;
constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::size_t kMaxPackageBytes = std::size_t(512) << 20;
constexpr std::size_t kMaxProgramBytes = std::size_t(1) << 30;

// Names the manifest's platforms entry, e.g. "linux-x86_64" or "linux-aarch64", from uname's
// machine field; if uname fails it assumes x86_64.
std::string platform_key() {
  struct utsname u{};
  std::string machine = ::uname(&u) == 0 ? u.machine : "x86_64";
  return "linux-" + machine;
}

struct Fetched {
  // Stays 0 when no response arrived.
  long status = 0;
  std::string body;
  std::string error;  // empty on a completed transfer
};

// `relative` against `base` (a package address may be given relative to the endpoint).
std::optional<std::string> resolve_url(const std::string& base, const std::string& relative) {
  std::optional<std::string> out;
  CURLU* h = curl_url();
  char* full = nullptr;
  if (curl_url_set(h, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(h, CURLUPART_URL, relative.c_str(), 0) == CURLUE_OK &&
      curl_url_get(h, CURLUPART_URL, &full, 0) == CURLUE_OK)
    out = full;
  curl_free(full);
  curl_url_cleanup(h);
  return out;
}

// Write-callback state: where to append and the byte cap. too_large records that the cap, not the
// network, ended the transfer.
struct Sink {
  std::string* body;
  std::size_t limit;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  // Returning fewer bytes than offered makes curl abort the transfer. With a 1,048,576-byte cap
  // and 1,040,000 bytes already stored, a 16,384-byte chunk is refused whole.
  if (sink->body->size() + size * n > sink->limit) {
    sink->too_large = true;
    return 0;
  }
  sink->body->append(data, size * n);
  return size * n;
}

Fetched fetch(const std::string& url, long timeout_ms, std::size_t limit, const TrustedCert& trust) {
  Fetched out;
  CURL* c = curl_easy_init();
  if (!c) {
    out.error = "the network library could not start";
    return out;
  }
  Sink sink{&out.body, limit};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only HTTPS is allowed, for redirects too, with at most five redirects. Signals are disabled,
  // as curl requires when used from several threads.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "quendelworth-notes-updater");
  // A positive timeout caps the whole transfer. Otherwise only the connect gets 30 s, and a
  // transfer slower than 1 byte/s for 60 s is aborted, so a large package on a slow link is not
  // cut off.
  if (timeout_ms > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  } else {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  }
  apply_trusted_cert(c, trust, url);
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  // too_large is checked first because the refused write also makes perform fail with a generic
  // write error. The timeout message applies only when the caller set a total limit.
  if (sink.too_large) {
    out.error = "the answer is larger than " + std::to_string(limit >> 20) + " MiB";
  } else if (rc == CURLE_OPERATION_TIMEDOUT && timeout_ms > 0) {
    out.error = "no answer within " + std::to_string(timeout_ms) + " ms";
  } else if (rc != CURLE_OK) {
    out.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  }
  curl_easy_cleanup(c);
  return out;
}

// windowBits 15+32 lets zlib detect a gzip or zlib header itself. Output is collected 64 KiB at a
// time and checked against the 1 GiB cap after each chunk.
Result<std::string> gunzip(const std::string& in) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) return Failure{"the decompressor could not start"};
  std::string out;
  char buf[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (out.size() > kMaxProgramBytes) {
      inflateEnd(&z);
      return Failure{"the package unpacks to more than 1 GiB"};
    }
    // Z_BUF_ERROR with all input consumed means the stream ended early. The loop stops with rc not
    // equal to Z_STREAM_END, so a truncated package is refused.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return Failure{"the package is not a complete compressed file"};
  return out;
}

// The value of `name:` in a trusted comment of tab-separated `name:value` fields.
std::string comment_field(std::string_view comment, std::string_view name) {
  // With name "version", the comment "file:app.gz\tversion:1.4.0" gives "1.4.0". A missing field
  // gives an empty string, which never equals a parsed version.
  for (auto field : updater::split(comment, '\t')) {
    if (field.substr(0, name.size() + 1) == std::string(name) + ":") return std::string(field.substr(name.size() + 1));
  }
  return {};
}

// One offered update, shared through pending_ under its rid. program is set by download and
// cleared by install; both do so under mutex_.
struct Pending {
  std::string version;
  std::string date;
  std::string body;
  std::string url;
  std::string signature;
  json raw;
  std::optional<std::string> program;  // verified and unpacked
  bool installed = false;
};

class UpdaterPlugin final : public Plugin {
 public:
  // An empty target becomes the target of /proc/self/exe. If that link cannot be read, the error
  // code leaves target empty and install refuses later. A certificate file given in the options
  // overrides trusted_cert_setting().
  explicit UpdaterPlugin(UpdaterOptions o) : options_(std::move(o)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (options_.target.empty()) {
      std::error_code ec;
      options_.target = std::filesystem::read_symlink("/proc/self/exe", ec);
    }
    trust_ = load_trusted_cert(options_.trusted_cert_file.empty()
                                   ? trusted_cert_setting()
                                   : TrustedCertSetting{options_.trusted_cert_file, options_.trusted_host});
  }

  std::string_view name() const override { return "updater"; }

  void setup(App& app) override {
    // An explicitly given current version wins; otherwise the app's package version is used.
    if (options_.current_version.empty()) options_.current_version = app.package_info().version.to_string();
  }

  // download_and_install runs install only when download succeeded. Commands not listed here
  // answer nothing.
  std::optional<CommandResult> invoke(std::string_view command, const json& args, const InvokeContext& ctx) override {
    if (command == "check") return check(args);
    if (command == "download") return download(args, ctx);
    if (command == "install") return install(args);
    if (command == "download_and_install") {
      auto r = download(args, ctx);
      if (!r.ok()) return r;
      return install(args);
    }
    if (command == "resource_close") {
      // Closing a rid drops its Pending entry; a missing or non-unsigned rid answers false.
      if (!args.contains("rid") || !args["rid"].is_number_unsigned()) return json(false);
      return json(pending_.close(args["rid"].get<std::uint64_t>()));
    }
    return std::nullopt;
  }

 private:
  // Answers null when updates are switched off, when the server sends 204, or when the offer is
  // not newer than both the running version and any version installed during this run.
  // Configuration, certificate and key are checked before any request is made.
  CommandResult check(const json& args) {
    const auto& s = options_.settings;
    if (s.is_object() && s.value("active", true) == false) return json(nullptr);
    if (!s.is_object() || !s.contains("endpoints") || !s["endpoints"].is_array() || s["endpoints"].empty() ||
        !s["endpoints"][0].is_string())
      return Failure{"No update address is configured; updates are off for this build."};
    if (!trust_.error.empty()) return Failure{trust_.error};
    if (auto key = key_or_error(); !key.ok()) return key.failure();

    long timeout = kDefaultCheckTimeoutMs;
    // The timeout is in milliseconds. A fractional value is truncated, and a non-positive or
    // non-number value keeps the 30 s default.
    if (args.is_object() && args.contains("timeout") && args["timeout"].is_number() && args["timeout"].get<double>() > 0)
      timeout = static_cast<long>(args["timeout"].get<double>());
    // Only the first endpoint is asked.
    const std::string endpoint = s["endpoints"][0].get<std::string>();
    auto got = fetch(endpoint, timeout, kMaxManifestBytes, trust_);
    if (!got.error.empty()) return Failure{"The update check failed: " + got.error + " (" + endpoint + ")."};
    if (got.status == 204) return json(nullptr);
    if (got.status != 200)
      return Failure{"The update server answered " + std::to_string(got.status) + " for " + endpoint + "."};

    // Parsing without exceptions gives a discarded value on bad JSON, which then fails the object
    // test below.
    json manifest = json::parse(got.body, nullptr, false);
    auto bad = [&](const std::string& why) {
      return Failure{"The update server's answer is not a usable update manifest: " + why + "."};
    };
    if (!manifest.is_object()) return bad("it is not a JSON object");
    if (!manifest.contains("version") || !manifest["version"].is_string()) return bad("it names no version");
    const std::string version = manifest["version"].get<std::string>();
    std::string installed;
    {
      std::lock_guard lock(mutex_);
      installed = installed_version_;
    }
    // With "1.2.0" running, an offered "1.3.0" gives 1 and continues, while an offered "1.2.0"
    // gives 0 and answers null.
    auto newer = updater::compare_versions(version, options_.current_version);
    if (!newer) return bad("the version \"" + version + "\" is not a semantic version");
    if (*newer <= 0) return json(nullptr);
    // After installing 1.3.0 without a restart, a manifest still offering 1.3.0 answers null. A
    // comparison that cannot be made also answers null.
    if (!installed.empty() && updater::compare_versions(version, installed).value_or(0) <= 0) return json(nullptr);

    const auto platforms = manifest.value("platforms", json::object());
    const std::string key = platform_key();
    if (!platforms.is_object() || !platforms.contains(key) || !platforms[key].is_object())
      return bad("it offers no package for " + key);
    const auto& p = platforms[key];
    if (!p.contains("url") || !p["url"].is_string() || !p.contains("signature") || !p["signature"].is_string())
      return bad("the package for " + key + " has no address or no signature");
    // A relative package url is resolved against the endpoint address.
    auto url = resolve_url(endpoint, p["url"].get<std::string>());
    if (!url) return bad("the package address is not a valid address");

    Pending u;
    u.version = version;
    u.date = manifest.value("pub_date", "");
    u.body = manifest.value("notes", "");
    u.url = *url;
    u.signature = p["signature"].get<std::string>();
    u.raw = manifest;
    json answer = {{"currentVersion", options_.current_version},
                   {"version", version},
                   {"date", u.date.empty() ? json(nullptr) : json(u.date)},
                   {"body", u.body},
                   {"rawJson", manifest}};
    // The returned rid is what download, install and resource_close look up.
    answer["rid"] = pending_.allocate(std::make_shared<Pending>(std::move(u)));
    return answer;
  }

  // The Pending entry is copied under the lock, so the download and checks run without holding
  // mutex_. Progress events go to the optional onEvent channel.
  CommandResult download(const json& args, const InvokeContext& ctx) {
    auto rid = rid_of(args);
    if (!rid) return Failure{"missing argument rid (the update to download)"};
    Pending u;
    {
      auto pending = pending_.get<Pending>(*rid);
      if (!pending) return Failure{"This update is no longer known; check for updates again."};
      std::lock_guard lock(mutex_);
      u = *pending;
    }
    // The key is parsed again from settings on each call, so a configuration without a usable key
    // refuses downloads.
    auto key = key_or_error();
    if (!key.ok()) return key.failure();

    std::optional<std::uint64_t> channel;
    if (args.contains("onEvent") && args["onEvent"].is_object() && args["onEvent"].contains("__channel") &&
        args["onEvent"]["__channel"].is_number_unsigned())
      channel = args["onEvent"]["__channel"].get<std::uint64_t>();
    auto tell = [&](const json& event) {
      if (channel && ctx.send_to_channel) ctx.send_to_channel(*channel, event);
    };
    // There is no timeout by default, so fetch uses its connect and stall limits instead of a
    // total cap.
    long timeout = 0;
    if (args.contains("timeout") && args["timeout"].is_number() && args["timeout"].get<double>() > 0)
      timeout = static_cast<long>(args["timeout"].get<double>());

    tell({{"event", "Started"}, {"data", {{"contentLength", nullptr}}}});
    auto got = fetch(u.url, timeout, kMaxPackageBytes, trust_);
    if (!got.error.empty()) return Failure{"Downloading the update failed: " + got.error + " (" + u.url + ")."};
    if (got.status != 200)
      return Failure{"Downloading the update failed: the server answered " + std::to_string(got.status) + " for " + u.url + "."};
    // Started carries no content length, and a single Progress event reports the whole body once
    // it has arrived.
    tell({{"event", "Progress"}, {"data", {{"chunkLength", got.body.size()}}}});

    // The signature covers the compressed bytes exactly as downloaded, so it is checked before
    // gunzip touches them.
    auto checked = updater::verify_signature(key.value(), got.body, u.signature);
    if (!checked.ok()) return Failure{"The update " + u.version + " was refused: " + checked.error() + "."};
    // The manifest is not signed: the signed comment must name the offered version, so that an
    // older signed package can't be offered as a newer one.
    const std::string signed_version = comment_field(checked.value(), "version");
    if (signed_version != u.version)
      return Failure{"The update " + u.version + " was refused: its package is signed for version \"" + signed_version + "\"."};
    auto program = gunzip(got.body);
    if (!program.ok()) return Failure{"The update " + u.version + " was refused: " + program.error() + "."};
    tell({{"event", "Finished"}});

    // The entry is looked up again because it may have been closed during the download; only then
    // is the unpacked program stored.
    auto pending = pending_.get<Pending>(*rid);
    if (!pending) return Failure{"This update is no longer known; check for updates again."};
    std::lock_guard lock(mutex_);
    pending->program = std::move(program).value();
    return json(nullptr);
  }

  // The program bytes and version are copied under the lock, and the lock is released while the
  // file is replaced. installed_version_ is updated only after the replacement succeeds.
  CommandResult install(const json& args) {
    auto rid = rid_of(args);
    if (!rid) return Failure{"missing argument rid (the update to install)"};
    auto pending = pending_.get<Pending>(*rid);
    if (!pending) return Failure{"This update is no longer known; check for updates again."};
    std::unique_lock lock(mutex_);
    if (!pending->program) return Failure{"The update " + pending->version + " has not been downloaded yet."};
    if (options_.target.empty()) return Failure{"Can't find this program's own file to replace; install the update by hand."};
    const std::string program = *pending->program;
    const std::string version = pending->version;
    lock.unlock();
    if (auto done = updater::replace_executable(options_.target, program, options_.before_rename); !done.ok())
      return done.failure();
    lock.lock();
    installed_version_ = version;
    pending->installed = true;
    // Dropping the bytes frees up to 1 GiB; a later install for the same rid then reports the
    // update as not downloaded.
    pending->program.reset();
    return json(nullptr);
  }

  // Returns the parsed key, or the message that check and download pass on.
  Result<updater::PublicKey> key_or_error() const {
    const auto& s = options_.settings;
    if (!s.is_object() || !s.contains("pubkey") || !s["pubkey"].is_string())
      return Failure{"No update public key is configured; updates can't be verified."};
    auto key = updater::parse_public_key(s["pubkey"].get<std::string>());
    if (!key.ok()) return Failure{"The configured update public key can't be used: " + key.error() + "."};
    return key;
  }

  // rid must be an unsigned JSON number; a negative or fractional value counts as missing.
  static std::optional<std::uint64_t> rid_of(const json& args) {
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned()) return std::nullopt;
    return args["rid"].get<std::uint64_t>();
  }

  UpdaterOptions options_;
  TrustedCert trust_;
  std::mutex mutex_;  // the installed version and what the pending updates hold
  // Holds the Pending entries handed out by check, keyed by rid.
  Resources pending_;
  // Empty until an install succeeds; check compares offers against it.
  std::string installed_version_;
};

}  // namespace

// The constructor initialises curl and resolves target and the certificate setting.
PluginPtr make_updater(UpdaterOptions options) { return std::make_unique<UpdaterPlugin>(std::move(options)); }

}  // namespace desktop::plugins
