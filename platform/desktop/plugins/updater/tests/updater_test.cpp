// The updater against a small HTTPS server with a certificate made for the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "testing/tls_test_server.h"
#include "updater.h"

namespace desktop::plugins {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

// One canned answer for a path: a status, a body and an optional delay.
struct Route {
  int status = 200;
  std::string body;
  int delay_ms = 0;
  bool truncate = false;  // announce the whole body, send half of it, close
};

// HTTPS on 127.0.0.1 answering from a table of routes.
class RouteServer {
 public:
  RouteServer(const std::string& cert, const std::string& key)
      : server_(cert, key, [this](SSL* ssl, const std::string& in, const std::atomic<bool>& stopping) {
          respond(ssl, in, stopping);
        }) {}
  void set(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    routes_.clear();
  }
  std::string url(const std::string& path) const { return "https://localhost:" + std::to_string(server_.port()) + path; }

 private:
  // Takes the path from the request line: in "GET /api/update HTTP/1.1" it is the text between the
  // first two spaces. Paths with no route get 404 and an empty body.
  void respond(SSL* ssl, const std::string& in, const std::atomic<bool>& stopping) {
    const auto sp = in.find(' ');
    const std::string path = sp == std::string::npos ? "" : in.substr(sp + 1, in.find(' ', sp + 1) - sp - 1);
    Route r{404, "", 0, false};
    {
      std::lock_guard lock(mutex_);
      if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
    }
    // Waits in 20 ms steps and stops early when the server shuts down, so a long delay can't hold
    // up teardown.
    for (int waited = 0; waited < r.delay_ms && !stopping; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string sent = r.truncate ? r.body.substr(0, r.body.size() / 2) : r.body;
    // Content-Length always gives the full body size, so a truncated route closes before the
    // promised bytes arrive.
    const std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                             std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n";
    SSL_write(ssl, head.data(), static_cast<int>(head.size()));
    if (!sent.empty()) SSL_write(ssl, sent.data(), static_cast<int>(sent.size()));
  }

  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  testing::TlsTestServer server_;  // last: stopped before the routes go
};

std::string b64(const std::string& bytes) {
  // The encoded length counts a trailing NUL, which the resize below removes.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// An Ed25519 key in Minisign's shape.
struct Key {
  // The 8-byte key id is random, so two Keys never share an id and a signature from the other key
  // is told apart by it.
  std::string id = std::string(8, '\0');
  unsigned char pk[crypto_sign_PUBLICKEYBYTES]{};
  unsigned char sk[crypto_sign_SECRETKEYBYTES]{};
  Key() {
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id.data(), id.size());
  }
  // The configuration's form: base64 of the two-line key file.
  std::string config() const {
    // The inner base64 holds "Ed", the key id and the 32-byte public key; the outer base64 wraps
    // the whole two-line file, as the settings expect.
    return b64("untrusted comment: minisign public key\n" + b64("Ed" + id + std::string(reinterpret_cast<const char*>(pk), 32)) + "\n");
  }
  // Signs the 64-byte generic hash of the data (the "ED" form), then signs that signature together
  // with the trusted comment, so changing either one breaks the matching signature.
  std::string sign(const std::string& data, const std::string& trusted) const {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
    const std::string s(reinterpret_cast<const char*>(sig), 64);
    const std::string global_msg = s + trusted;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(), sk);
    return "untrusted comment: signature from minisign secret key\n" + b64("ED" + id + s) + "\ntrusted comment: " +
           trusted + "\n" + b64(std::string(reinterpret_cast<const char*>(global), 64)) + "\n";
  }
};

std::string gzip(const std::string& in) {
  z_stream z{};
  // A window of 15 + 16 makes zlib write a gzip header and trailer instead of a zlib one.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The buffer is larger than deflateBound, so one Z_FINISH call writes the whole stream.
  std::string out(deflateBound(&z, in.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string read(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const std::string kOldProgram = "#!/bin/sh\necho 0.4.78\n";
// Prints 0.5.0 for --version and otherwise exits with 3, so the tests can tell which program runs.
const std::string kNewProgram = "#!/bin/sh\n[ \"$1\" = --version ] && echo 0.5.0 && exit 0\nexit 3\n";

// Any machine other than aarch64 is reported as x86_64.
std::string platform_key() {
  std::string m = "x86_64";
#if defined(__aarch64__)
  m = "aarch64";
#endif
  return "linux-" + m;
}

// What the endpoint offers in one case.
struct Offer {
  std::string version = "0.5.0";
  std::string signed_version = "0.5.0";
  // Inserted after signing, so the global signature no longer covers the trusted comment.
  std::string trusted_extra;  // appended to the trusted comment after signing
  bool other_key = false;
  bool flip_byte = false;
  bool unsigned_package = false;
  bool truncate = false;
  int manifest_delay_ms = 0;
};

// Builds a default Offer with one change, so case tables can list only what differs.
Offer with(void (*change)(Offer&)) {
  Offer o;
  change(o);
  return o;
}

class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Ignoring SIGPIPE makes a write to a connection the peer has closed fail with an error
    // instead of ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_GE(sodium_init(), 0);
    certs_ = stdfs::temp_directory_path() / ("qw-updater-" + std::to_string(::getpid()));
    // If no certificate can be made, server_ stays null and SetUp skips every test.
    if (!testing::make_test_certificate(certs_)) return;
    server_ = new RouteServer((certs_ / "cert.pem").string(), (certs_ / "key.pem").string());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    stdfs::remove_all(certs_);
  }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << "openssl could not make a test certificate";
    server_->clear();
    // The directory is named after the pid and the test, and emptied first, so leftovers from
    // another test or run don't count as files left behind.
    dir_ = stdfs::temp_directory_path() / ("qw-updater-app-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
    target_ = dir_ / "quendelworth-notes";
    std::ofstream(target_) << kOldProgram;
    // Owner permissions make the old program runnable for the checks that run it.
    stdfs::permissions(target_, stdfs::perms::owner_all);
  }
  void TearDown() override { stdfs::remove_all(dir_); }

  // before_rename is handed to the updater, so a test can fail the install at that point.
  PluginPtr plugin(std::function<void()> before_rename = {}) {
    UpdaterOptions o;
    o.settings = {{"active", true}, {"endpoints", {server_->url("/api/update")}}, {"pubkey", key_.config()}};
    o.target = target_;
    o.current_version = "0.4.78";
    o.trusted_cert_file = (certs_ / "cert.pem").string();
    o.trusted_host = "localhost";
    o.before_rename = std::move(before_rename);
    return make_updater(std::move(o));
  }

  void offer(const Offer& o) {
    std::string package = gzip(kNewProgram);
    const Key& signer = o.other_key ? other_ : key_;
    std::string signature =
        o.unsigned_package ? "" : signer.sign(package, "timestamp:1765000000\tfile:quendelworth-notes.gz\tversion:" + o.signed_version);
    if (!o.trusted_extra.empty()) {
      // Finds the end of the trusted comment's line and inserts the extra text just before its
      // newline.
      const auto at = signature.find("\n", signature.find("\ntrusted comment: ") + 1);
      signature.insert(at, o.trusted_extra);
    }
    // The byte is flipped after signing, so the package no longer matches the signature.
    if (o.flip_byte) package[package.size() / 2] ^= 0x01;
    const std::string name = "quendelworth-notes-" + o.version + ".gz";
    // The url is a bare file name; the package is served under /api/, next to the endpoint, where
    // the download looks for it.
    const json manifest = {{"version", o.version},
                           {"notes", "Fixes"},
                           {"pub_date", "2026-12-16T12:00:00Z"},
                           {"platforms", {{platform_key(), {{"url", name}, {"signature", signature}}}}}};
    server_->set("/api/update", Route{200, manifest.dump(), o.manifest_delay_ms, false});
    server_->set("/api/" + name, Route{200, package, 0, o.truncate});
  }

  static CommandResult call(Plugin& p, std::string_view cmd, const json& args) {
    static const acl::Grant grant;
    static const AppPaths paths;
    InvokeContext ctx{grant, "main", paths, {}, {}, {}};
    auto r = p.invoke(cmd, args, ctx);
    return r ? *r : CommandResult{Failure{"unknown command"}};
  }
  static std::string error_of(const CommandResult& r) {
    return std::holds_alternative<Failure>(r) ? std::get<Failure>(r).message : "";
  }

  // Runs check, download and install as the page does; answers the first failure ("" when none)
  // and the step it happened in.
  std::pair<std::string, std::string> update(Plugin& p, long timeout_ms = 5000) {
    // A null answer from check means no update is offered, and that ends the run with no failure.
    auto checked = call(p, "check", {{"timeout", timeout_ms}});
    if (!error_of(checked).empty()) return {"check", error_of(checked)};
    const json meta = std::get<json>(checked);
    if (meta.is_null()) return {"check", ""};
    auto downloaded = call(p, "download", {{"rid", meta["rid"]}});
    if (!error_of(downloaded).empty()) return {"download", error_of(downloaded)};
    auto installed = call(p, "install", {{"rid", meta["rid"]}});
    return {"install", error_of(installed)};
  }

  // The old program must be unchanged, and it must be the only file left in the directory.
  void expect_old_program_intact() {
    EXPECT_EQ(read(target_), kOldProgram);
    for (const auto& e : stdfs::directory_iterator(dir_))
      EXPECT_EQ(e.path().filename(), target_.filename()) << "left behind: " << e.path();
  }

  static inline stdfs::path certs_;
  static inline RouteServer* server_ = nullptr;
  Key key_, other_;
  stdfs::path dir_, target_;
};

TEST_F(UpdaterTest, OffersNothingWithoutANewerVersion) {
  struct Case {
    const char* name;
    std::function<void()> serve;
  };
  // A 204 has no manifest, and a pre-release of 0.4.78 sorts below 0.4.78, so none of these is
  // newer.
  const Case cases[] = {
      {"no manifest (204)", [] { server_->set("/api/update", Route{204, "", 0, false}); }},
      {"the running version", [&] { offer(with([](Offer& o) { o.version = "0.4.78"; o.signed_version = "0.4.78"; })); }},
      {"an older version", [&] { offer(with([](Offer& o) { o.version = "0.4.9"; o.signed_version = "0.4.9"; })); }},
      {"a pre-release of the running version", [&] { offer(with([](Offer& o) { o.version = "0.4.78-rc.1"; o.signed_version = "0.4.78-rc.1"; })); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->clear();
    // Each case gets its own plugin, so nothing is carried over from the previous check.
    c.serve();
    auto p = plugin();
    auto r = call(*p, "check", {{"timeout", 5000}});
    ASSERT_EQ(error_of(r), "");
    EXPECT_TRUE(std::get<json>(r).is_null());
    expect_old_program_intact();
  }
}

TEST_F(UpdaterTest, InstallsAVerifiedNewerVersion) {
  offer(Offer{});
  auto p = plugin();
  auto meta = std::get<json>(call(*p, "check", {{"timeout", 5000}}));
  ASSERT_TRUE(meta.is_object());
  EXPECT_EQ(meta["version"], "0.5.0");
  EXPECT_EQ(meta["currentVersion"], "0.4.78");
  EXPECT_EQ(meta["body"], "Fixes");
  // install refuses until download has fetched and checked the package.
  EXPECT_EQ(error_of(call(*p, "install", {{"rid", meta["rid"]}})), "The update 0.5.0 has not been downloaded yet.");
  EXPECT_EQ(error_of(call(*p, "download", {{"rid", meta["rid"]}})), "");
  EXPECT_EQ(read(target_), kOldProgram) << "downloading alone must not replace the program";
  EXPECT_EQ(error_of(call(*p, "install", {{"rid", meta["rid"]}})), "");

  EXPECT_EQ(read(target_), kNewProgram);
  // Runs the installed file; the new program exits with 0 only for --version.
  EXPECT_EQ(std::system(("'" + target_.string() + "' --version >/dev/null").c_str()), 0);
  // The directory holds only the installed program, so the install left no temporary file behind.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir_), stdfs::directory_iterator()), 1) << "no file left beside it";
  // The installed version is not offered again while the old one still runs.
  EXPECT_TRUE(std::get<json>(call(*p, "check", {{"timeout", 5000}})).is_null());
  // A still newer one is.
  offer(with([](Offer& o) { o.version = "0.5.1"; o.signed_version = "0.5.1"; }));
  EXPECT_EQ(std::get<json>(call(*p, "check", {{"timeout", 5000}}))["version"], "0.5.1");
}

TEST_F(UpdaterTest, RefusedUpdatesLeaveTheOldProgram) {
  struct Case {
    const char* name;
    Offer offer;
    long timeout_ms;
    bool interrupt;
    const char* step;
    const char* message;
  };
  // The signature failures all show up in the download step; the time-out shows up in check,
  // because the manifest comes 1500 ms late and the limit is 300 ms.
  const Case cases[] = {
      {"a tampered byte", with([](Offer& o) { o.flip_byte = true; }), 5000, false, "download", "does not match its signature"},
      {"another key", with([](Offer& o) { o.other_key = true; }), 5000, false, "download", "signed by another key"},
      {"an edited trusted comment", with([](Offer& o) { o.trusted_extra = "\tnote:edited"; }), 5000, false, "download", "trusted comment was changed"},
      {"an unsigned package", with([](Offer& o) { o.unsigned_package = true; }), 5000, false, "download", "not a Minisign signature file"},
      {"an older signed package offered as newer", with([](Offer& o) { o.signed_version = "0.4.70"; }), 5000, false, "download",
       "signed for version \"0.4.70\""},
      {"a time-out", with([](Offer& o) { o.manifest_delay_ms = 1500; }), 300, false, "check", "no answer within 300 ms"},
      {"a truncated download", with([](Offer& o) { o.truncate = true; }), 5000, false, "download", "Downloading the update failed"},
      {"an install interrupted before rename", Offer{}, 5000, true, "install", "interrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->clear();
    offer(c.offer);
    // In the interrupted case, before_rename throws, so install fails after the new file is
    // written but before it takes the old one's place.
    auto p = plugin(c.interrupt ? std::function<void()>([] { throw std::runtime_error("power cut"); }) : nullptr);
    auto [step, message] = update(*p, c.timeout_ms);
    EXPECT_EQ(step, c.step);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    expect_old_program_intact();
  }
}

TEST_F(UpdaterTest, ACrashBeforeRenameLeavesTheOldProgramRunnable) {
  // The crash happens in a child process, so _exit inside the callback ends only the child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    updater::replace_executable(target_, kNewProgram, [] { ::_exit(9); });
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit status 9 shows that the crash came from the callback before the rename, not from a normal
  // return.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
  EXPECT_EQ(read(target_), kOldProgram);
  // The old program still runs and exits with 0.
  EXPECT_EQ(std::system(("'" + target_.string() + "' >/dev/null").c_str()), 0);
}

TEST_F(UpdaterTest, SettingsThatCannotWorkAreReported) {
  struct Case {
    const char* name;
    json settings;
    const char* message;
  };
  // A base64 string that is not a key file can't be used, and a plain http address fails the check
  // itself.
  const Case cases[] = {
      {"no endpoint", {{"endpoints", json::array()}, {"pubkey", "x"}}, "No update address is configured"},
      {"a broken key", {{"endpoints", {"https://localhost:1/api/update"}}, {"pubkey", "bm90IGEga2V5"}},
       "public key can't be used"},
      {"a plain http endpoint", {{"endpoints", {"http://localhost:1/api/update"}}, {"pubkey", Key().config()}},
       "The update check failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = make_updater({c.settings, target_, "0.4.78", (certs_ / "cert.pem").string(), "localhost", {}});
    EXPECT_NE(error_of(call(*p, "check", {{"timeout", 2000}})).find(c.message), std::string::npos);
  }
  // With active false, check answers null without any settings for endpoints or a key.
  auto off = make_updater({{{"active", false}}, target_, "0.4.78", "", "", {}});
  EXPECT_TRUE(std::get<json>(call(*off, "check", json::object())).is_null());
}

TEST(UpdaterVersions, SemanticVersionOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"0.4.79", "0.4.78", 1},     {"0.4.78", "0.4.78", 0},        {"0.10.0", "0.9.9", 1},
      {"1.0.0", "1.0.0-rc.1", 1},  {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},
      {"1.0.0-beta.11", "1.0.0-beta.2", 1}, {"1.0.0+build.5", "1.0.0", 0},
  };
  for (const auto& c : cases) {
    // Each pair is checked both ways, so the order must reverse when the arguments swap: 0.10.0
    // beats 0.9.9 because the parts compare as numbers, and build metadata after + is ignored.
    EXPECT_EQ(updater::compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(updater::compare_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
  // Malformed versions yield a false result for the comparison.
  for (const char* bad : {"", "1.0", "v1.0.0", "1.0.0-", "1..0", "a.b.c"})
    EXPECT_FALSE(updater::compare_versions(bad, "1.0.0")) << bad;
}

}  // namespace
}  // namespace desktop::plugins
