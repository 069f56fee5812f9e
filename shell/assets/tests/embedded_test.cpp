/*
 * Checks the embedded provider against the real generated table. Every key must be unique, start
 * at the root and decode. The CSP list must hold one entry per script, with each hash recomputed
 * here using OpenSSL SHA-256 and Base64. `serve_asset` must return the host page for the root and
 * for an app route, and the module script that page loads, with the expected content types.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <regex>
#include <set>
#include <vector>
#include <string>

#include "desktop/assets.h"
#include "embedded_assets.h"

namespace {

// Builds the CSP source form "'sha256-<base64>'" of the given bytes, to compare against the
// generated list.
std::string script_hash(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
  // Base64 of n bytes takes 4*ceil(n/3) characters, plus one for the terminator EVP_EncodeBlock
  // writes. For the 32-byte digest that is 44 + 1. The resize to the returned length drops the
  // terminator.
  std::string b64(4 * ((n + 2) / 3) + 1, '\0');
  b64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), md, static_cast<int>(n))));
  return "'sha256-" + b64 + "'";
}

// Needs more than three characters, so a key of just ".js" is not taken as a script.
bool is_script(std::string_view key) { return key.size() > 3 && key.substr(key.size() - 3) == ".js"; }

class EmbeddedAssets : public ::testing::Test {
 protected:
  std::unique_ptr<desktop::AssetProvider> assets = quendelworth_notes::embedded_assets();
};

TEST_F(EmbeddedAssets, EveryKeyIsUniqueAndDecodes) {
  std::set<std::string> keys;
  assets->for_each([&](const desktop::StoredAsset& a) {
    SCOPED_TRACE(std::string(a.key));
    EXPECT_TRUE(a.key.starts_with('/'));
    EXPECT_TRUE(keys.emplace(a.key).second);
    EXPECT_FALSE(a.stored.empty());
    EXPECT_TRUE(assets->get(a.key).has_value());
  });
  EXPECT_TRUE(keys.contains("/index.html"));
  EXPECT_FALSE(assets->get("/no-such-asset").has_value());
  EXPECT_FALSE(assets->get("index.html").has_value());  // keys start at the root
}

TEST_F(EmbeddedAssets, ScriptHashesMatchTheScriptsOneToOne) {
  std::map<std::string, int> scripts_per_hash;
  std::size_t scripts = 0;
  assets->for_each([&](const desktop::StoredAsset& a) {
    if (!is_script(a.key)) return;
    ++scripts;
    ++scripts_per_hash[script_hash(*assets->get(a.key))];
  });
  ASSERT_GT(scripts, 0u);

  // One entry per script: scripts with the same bytes share a hash, so compare counts.
  const std::vector<std::string> hashes = assets->csp_hashes("/index.html");
  std::map<std::string, int> entries_per_hash;
  for (const auto& h : hashes) {
    // 53 characters: the eight of "'sha256-", the 44 Base64 characters of a 32-byte digest, and
    // the closing quote.
    EXPECT_EQ(h.size(), 53u) << h;
    ++entries_per_hash[h];
  }
  EXPECT_EQ(hashes.size(), scripts);
  EXPECT_EQ(entries_per_hash, scripts_per_hash);
  EXPECT_EQ(assets->csp_hashes("/other.html"), hashes);  // no page has hashes of its own
}

TEST_F(EmbeddedAssets, ServesTheHostPageAndItsEntryScript) {
  const auto host = desktop::serve_asset(*assets, "/");
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(host->content_type, "text/html");
  EXPECT_TRUE(host->headers.empty());
  // A route with no asset of its own must yield the same body as the host page.
  EXPECT_EQ(desktop::serve_asset(*assets, "/app/co_zWorkspace1")->body, host->body);

  std::string entry;  // the module script the host page loads
  const std::regex tag(R"re(<script\b[^>]*>)re"), src(R"re(\bsrc="(/[^"]+\.js)")re");
  // Looks at each opening script tag in turn. The last module tag with a rooted ".js" src decides
  // the entry.
  for (auto it = std::sregex_iterator(host->body.begin(), host->body.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::string t = it->str();
    std::smatch m;
    if (t.find("type=\"module\"") != std::string::npos && std::regex_search(t, m, src)) entry = m[1];
  }
  ASSERT_FALSE(entry.empty()) << host->body;
  const auto script = desktop::serve_asset(*assets, entry);
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->content_type, "text/javascript");
  EXPECT_EQ(script->body, *assets->get(entry));
  if (assets->get(entry + ".map")) {
    EXPECT_EQ(desktop::serve_asset(*assets, entry + ".map")->content_type, "text/html");
  }
}

}  // namespace
