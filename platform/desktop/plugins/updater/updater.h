// Signed updates: ask the update endpoint for a newer version, download its package, check the
// package's Minisign signature against the configured public key, and replace the executable.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/plugin.h"

namespace desktop::plugins {

namespace updater {

// Precedence of two semantic versions: <0, 0, >0. Nothing when either does not parse.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A Minisign public key: the key file (comment line, key line), the key line alone, or the base64
// text of the key file (as the configuration holds it).
Result<PublicKey> parse_public_key(std::string_view text);

// Checks a Minisign signature file over `data` (both the signature and the signed trusted
// comment). Answers the trusted comment, or why the signature is refused.
Result<std::string> verify_signature(const PublicKey& key, std::string_view data, std::string_view signature_file);

// Replaces `target` by `bytes` so that the old file stays whole until the new one is complete:
// written beside it, synced, made executable, renamed over it, the folder synced.
// `before_rename` (tests) runs after the new file is synced; if it throws, nothing is replaced.
Result<void> replace_executable(const std::filesystem::path& target, std::string_view bytes,
                                const std::function<void()>& before_rename = {});

}  // namespace updater

struct UpdaterOptions {
  // The configuration's "updater" value: {active, endpoints: [url], pubkey}.
  nlohmann::json settings;
  // The executable an install replaces; empty: the running program's own file.
  std::filesystem::path target;
  // The running version; empty: the application's version (taken in setup).
  std::string current_version;
  // A PEM certificate trusted for `trusted_host` (and only there); empty: QW_TRUSTED_CERT and
  // QW_TRUSTED_CERT_HOST (default "localhost") from the environment.
  std::string trusted_cert_file;
  std::string trusted_host;
  // Tests: runs just before the installed file is renamed into place.
  std::function<void()> before_rename;
};

// Commands: check {timeout?: ms} -> null or {rid, currentVersion, version, date, body, rawJson};
// download {rid, onEvent?, timeout?}; install {rid}; download_and_install {rid, onEvent?}.
PluginPtr make_updater(UpdaterOptions options);

}  // namespace desktop::plugins
