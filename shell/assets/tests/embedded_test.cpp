#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "desktop/assets.h"
#include "embedded_assets.h"

namespace {

std::string script_hash(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
  std::string b64(4 * ((n + 2) / 3) + 1, '\0');
  b64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), md, static_cast<int>(n))));
  return "'sha256-" + b64 + "'";
}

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

  const std::vector<std::string> hashes = assets->csp_hashes("/index.html");
  EXPECT_EQ(hashes.size(), scripts);
  std::set<std::string> seen;
  for (const auto& h : hashes) {
    SCOPED_TRACE(h);
    EXPECT_EQ(h.size(), 53u);
    EXPECT_TRUE(seen.insert(h).second) << "listed twice";
    EXPECT_EQ(scripts_per_hash.count(h), 1u) << "belongs to no script";
  }
  for (const auto& [h, n] : scripts_per_hash) EXPECT_TRUE(seen.contains(h)) << h << " is not listed";
  EXPECT_EQ(assets->csp_hashes("/other.html"), hashes);  // no page has hashes of its own
}

TEST_F(EmbeddedAssets, ServesTheHostPageAndItsEntryScript) {
  const auto host = desktop::serve_asset(*assets, "/");
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(host->content_type, "text/html");
  EXPECT_TRUE(host->headers.empty());
  EXPECT_EQ(desktop::serve_asset(*assets, "/app/co_zWorkspace1")->body, host->body);

  std::smatch m;
  ASSERT_TRUE(std::regex_search(host->body, m, std::regex(R"re(<script[^>]*type="module"[^>]*src="(/[^"]+\.js)")re")))
      << host->body;
  const std::string entry = m[1];
  const auto script = desktop::serve_asset(*assets, entry);
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->content_type, "text/javascript");
  EXPECT_EQ(script->body, *assets->get(entry));
  if (assets->get(entry + ".map")) {
    EXPECT_EQ(desktop::serve_asset(*assets, entry + ".map")->content_type, "text/html");
  }
}

}  // namespace
