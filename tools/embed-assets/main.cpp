// Compresses the built web app into the program's asset table.
//
//   qw-embed-assets <dist-dir> <out-dir> [--quality N] [--jobs N] [--no-source-maps]
//
// Writes into <out-dir>: assets.bin (every file as one Brotli stream, back to back), assets.S
// (pulls the blob into the program), assets_table.cpp (sorted keys, offsets, stored and decoded
// sizes, script hashes)
// and assets.digest. When the digest over the files' names and contents is unchanged and the outputs
// exist, nothing is rewritten, so the build does not recompile or relink. With --no-source-maps the
// ".map" files stay in the dist folder only.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bump when the emitted format changes, so old outputs are regenerated.
constexpr const char* kFormat = "qw-embed-assets/3";

struct Asset {
  std::string key;  // "/" + path relative to the dist folder
  fs::path file;
  std::string raw;
  std::string stored;
  std::string script_hash;  // only for ".js"
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "embed-assets: error: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) fail("cannot read " + p.string());
  return std::move(ss).str();
}

bool same_content(const fs::path& p, const std::string& content) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  if (fs::file_size(p, ec) != content.size()) return false;
  return read_file(p) == content;
}

// Replaces `p` atomically when its content differs; keeps its timestamp otherwise.
void write_if_changed(const fs::path& p, const std::string& content) {
  if (same_content(p, content)) return;
  const fs::path tmp = p.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, p);
}

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) fail("SHA-256 is unavailable");
  }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view s) { EVP_DigestUpdate(ctx_, s.data(), s.size()); }
  std::string finish() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, md, &n);
    return std::string(reinterpret_cast<char*>(md), n);
  }

 private:
  EVP_MD_CTX* ctx_;
};

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

BrotliEncoderMode mode_for(std::string_view key) {
  for (auto ext : {".js", ".map", ".css", ".html", ".svg", ".json", ".txt"}) {
    if (ends_with(key, ext)) return BROTLI_MODE_TEXT;
  }
  for (auto ext : {".woff", ".woff2", ".ttf", ".otf"}) {
    if (ends_with(key, ext)) return BROTLI_MODE_FONT;
  }
  return BROTLI_MODE_GENERIC;
}

// 4 MiB. Larger windows gain about 2% on the biggest scripts but make every streaming decode
// allocate and fault in a ring buffer of up to 16 MiB, which serves them several times slower.
constexpr int kMaxWindowBits = 22;

void compress(Asset& a, int quality) {
  // A window no larger than the file saves memory and changes nothing in the output's size.
  int lgwin = BROTLI_MIN_WINDOW_BITS;
  while (lgwin < kMaxWindowBits && (std::size_t{1} << lgwin) - 16 < a.raw.size()) ++lgwin;
  std::string out(BrotliEncoderMaxCompressedSize(a.raw.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, lgwin, mode_for(a.key), a.raw.size(),
                             reinterpret_cast<const std::uint8_t*>(a.raw.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("Brotli compression failed for " + a.file.string());
  }
  out.resize(size);
  a.stored = std::move(out);
  if (ends_with(a.key, ".js")) {
    Sha256 h;
    h.update(a.raw);
    a.script_hash = "'sha256-" + base64(h.finish()) + "'";
  }
}

// A C++ string literal for any byte string; octal escapes never swallow a following character.
std::string cpp_literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string asm_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string emit_asm(const fs::path& blob, const std::string& digest_hex) {
  std::ostringstream s;
  s << "/* Generated by qw-embed-assets; content digest " << digest_hex << ". Do not edit. */\n"
    << "    .section .rodata.qw_assets,\"a\",%progbits\n"
    << "    .balign 16\n"
    << "    .globl qw_assets_blob\n"
    << "    .hidden qw_assets_blob\n"
    << "    .type qw_assets_blob, %object\n"
    << "qw_assets_blob:\n"
    << "    .incbin " << asm_string(blob.string()) << "\n"
    << "    .byte 0\n"
    << "    .size qw_assets_blob, . - qw_assets_blob\n"
    << "    .section .note.GNU-stack,\"\",%progbits\n";
  return s.str();
}

std::string emit_table(const std::vector<Asset>& assets) {
  std::ostringstream s;
  s << "// Generated by qw-embed-assets from " << assets.size() << " files. Do not edit.\n"
    << "#include \"asset_table.h\"\n\n"
    << "namespace quendelworth_notes::generated {\n\n"
    << "namespace {\n\n"
    << "using std::string_view;\n\n"
    << "constexpr AssetEntry kEntries[] = {\n";
  std::uint64_t offset = 0;
  for (const auto& a : assets) {
    s << "    {string_view(" << cpp_literal(a.key) << ", " << a.key.size() << "), " << offset << "u, "
      << a.stored.size() << "u, " << a.raw.size() << "u},\n";
    offset += a.stored.size();
  }
  s << "};\n\n";
  std::size_t scripts = 0;
  for (const auto& a : assets) scripts += a.script_hash.empty() ? 0 : 1;
  if (scripts > 0) {
    s << "constexpr string_view kScriptHashes[] = {\n";
    for (const auto& a : assets) {
      if (!a.script_hash.empty()) s << "    " << cpp_literal(a.script_hash) << ",\n";
    }
    s << "};\n\n";
  }
  s << "}  // namespace\n\n"
    << "std::span<const AssetEntry> asset_entries() { return kEntries; }\n"
    << "std::span<const std::string_view> script_hashes() { return "
    << (scripts > 0 ? "kScriptHashes" : "{}") << "; }\n"
    << "std::span<const PageHash> page_hashes() { return {}; }\n\n"
    << "}  // namespace quendelworth_notes::generated\n";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  int quality = 11;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  bool source_maps = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quality" && i + 1 < argc) {
      quality = std::clamp(std::atoi(argv[++i]), BROTLI_MIN_QUALITY, BROTLI_MAX_QUALITY);
    } else if (arg == "--no-source-maps") {
      source_maps = false;
    } else if (arg == "--jobs" && i + 1 < argc) {
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    std::cerr << "usage: qw-embed-assets <dist-dir> <out-dir> [--quality N] [--jobs N] [--no-source-maps]\n";
    return 2;
  }
  const fs::path dist = positional[0];
  const fs::path out_dir = fs::absolute(positional[1]);
  const auto started = std::chrono::steady_clock::now();

  std::error_code ec;
  if (!fs::is_directory(dist, ec)) {
    fail("the built web app is missing: " + dist.string() +
         " does not exist. Run `npm run build` at the repository root first (`make` does it for you), "
         "then build again.");
  }
  if (!fs::is_regular_file(dist / "index.html", ec)) {
    fail("the built web app has no host page: " + (dist / "index.html").string() +
         " is missing. Run `npm run build` at the repository root, then build again.");
  }

  std::vector<Asset> assets;
  for (auto it = fs::recursive_directory_iterator(dist, fs::directory_options::follow_directory_symlink);
       it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    if (!source_maps && it->path().extension() == ".map") continue;
    Asset a;
    a.file = it->path();
    a.key = "/" + fs::relative(it->path(), dist).generic_string();
    assets.push_back(std::move(a));
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& x, const Asset& y) { return x.key < y.key; });

  Sha256 digest;
  digest.update(kFormat);
  digest.update(std::string(1, static_cast<char>(quality)));
  digest.update(out_dir.string());
  digest.update(std::string(1, '\0'));
  for (auto& a : assets) {
    a.raw = read_file(a.file);
    digest.update(a.key);
    digest.update(std::string(1, '\0'));
    digest.update(std::to_string(a.raw.size()));
    digest.update(std::string(1, '\0'));
    digest.update(a.raw);
  }
  const std::string digest_hex = hex(digest.finish());

  const fs::path blob_path = out_dir / "assets.bin";
  const fs::path asm_path = out_dir / "assets.S";
  const fs::path table_path = out_dir / "assets_table.cpp";
  const fs::path digest_path = out_dir / "assets.digest";
  if (same_content(digest_path, digest_hex + "\n") && fs::exists(blob_path) && fs::exists(asm_path) &&
      fs::exists(table_path)) {
    return 0;  // up to date
  }
  fs::create_directories(out_dir);

  // Largest first, so the big source maps do not end up last on one thread.
  std::vector<Asset*> order;
  for (auto& a : assets) order.push_back(&a);
  std::sort(order.begin(), order.end(), [](const Asset* x, const Asset* y) { return x->raw.size() > y->raw.size(); });
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::string failure;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::min<std::size_t>(jobs, order.size()); ++t) {
    pool.emplace_back([&] {
      for (std::size_t i; !failed && (i = next++) < order.size();) {
        try {
          compress(*order[i], quality);
        } catch (const std::exception& e) {
          if (!failed.exchange(true)) failure = e.what();
        }
      }
    });
  }
  for (auto& t : pool) t.join();
  if (failed) fail(failure);

  std::string blob;
  std::size_t raw_total = 0;
  for (const auto& a : assets) {
    blob += a.stored;
    raw_total += a.raw.size();
  }
  write_if_changed(blob_path, blob);
  write_if_changed(asm_path, emit_asm(blob_path, digest_hex));
  write_if_changed(table_path, emit_table(assets));
  write_if_changed(digest_path, digest_hex + "\n");

  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("embed-assets: %zu files, %zu bytes -> %zu bytes (quality %d, %u threads) in %.1f s\n", assets.size(),
              raw_total, blob.size(), quality, jobs, secs);
  return 0;
}
