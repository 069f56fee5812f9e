#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "acl/capability_list.h"
#include "plugins/http/http.h"
#include "testing/tls_test_server.h"

namespace desktop::plugins {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

// Appends decimal counters and commas until the text reaches 300000 bytes, so the body is the same
// on every call and big enough that the client has to deliver it in more than one chunk.
std::string big_body() {
  std::string s;
  for (int i = 0; s.size() < 300000; ++i) s += std::to_string(i) + ",";
  return s;
}

// A small HTTPS server on 127.0.0.1 with the routes the tests call.
class TlsServer {
 public:
  // The handler gets the received bytes and passes on where the header block ends, which is the
  // first blank line.
  TlsServer(const std::string& cert, const std::string& key)
      : server_(cert, key, [this](SSL* ssl, const std::string& in, const std::atomic<bool>& stopping) {
          respond(ssl, in, in.find("\r\n\r\n"), stopping);
        }) {}
  std::string url(std::string_view path) const { return "https://127.0.0.1:" + std::to_string(port()) + std::string(path); }
  int port() const { return server_.port(); }

 private:
  // Lowercases a copy so the match ignores case; the offsets still hold for the original, because
  // tolower keeps the length. The name must be passed in lowercase. Searching for CR LF plus the
  // name plus a colon skips the request line and any header whose name only ends with this one.
  // Returns "" when the header is absent.
  static std::string header(const std::string& head, const std::string& name) {
    std::string lower = head;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    // Skips the CR LF, the name and the colon, then any spaces; for example "\r\nContent-Length:
    // 5" yields "5".
    const auto start = head.find_first_not_of(' ', at + 3 + name.size());
    return head.substr(start, head.find("\r\n", start) - start);
  }

  // Reads until the body reaches Content-Length bytes or the read ends; a missing Content-Length
  // gives atol("") = 0, so no extra read happens. It then routes on the path taken from the
  // request line.
  void respond(SSL* ssl, const std::string& in, std::size_t head_end, const std::atomic<bool>& stopping) {
    const std::string head = in.substr(0, head_end);
    std::string body = in.substr(head_end + 4);
    const auto want = static_cast<std::size_t>(std::atol(header(head, "content-length").c_str()));
    char buf[4096];
    while (body.size() < want) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      body.append(buf, static_cast<std::size_t>(n));
    }
    const std::string method = head.substr(0, head.find(' '));
    // For "PUT /echo HTTP/1.1", the method is "PUT" and the path is the text between the first and
    // second spaces, "/echo".
    const std::string path = head.substr(method.size() + 1, head.find(' ', method.size() + 1) - method.size() - 1);
    // Returns false once a write fails, for instance after the client has closed the connection;
    // this is what ends the /endless loop.
    auto send = [&](const std::string& s) { return SSL_write(ssl, s.data(), static_cast<int>(s.size())) > 0; };
    if (path == "/big") {
      const auto b = big_body();
      send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(b.size()) +
           "\r\nConnection: close\r\n\r\n" + b);
    } else if (path == "/echo") {
      // Echoes the method, the X-Test header and the body, so a test can see exactly what the
      // client sent.
      send("HTTP/1.1 201 Created\r\nX-Method: " + method + "\r\nX-Test: " + header(head, "x-test") +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    } else if (path == "/to-http") {
      // Points to plain http on the same port, so a test can check that the client will not follow
      // a redirect out of https.
      send("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(port()) +
           "/echo\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (path == "/to-https") {
      // Under HTTP semantics, a 307 keeps the method and the body, so the redirected POST still
      // reaches /echo with its data.
      send("HTTP/1.1 307 Temporary Redirect\r\nLocation: /echo\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else if (path == "/stall") {  // reads the request and never answers
      while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else if (path == "/endless") {
      // Promises a body far larger than is ever sent, then streams 16 KiB pieces until the server
      // stops or a write fails, so the response never completes by itself.
      send("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\nConnection: close\r\n\r\n");
      const std::string piece(16384, 'e');
      while (!stopping && send(piece)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
      send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
  }

  testing::TlsTestServer server_;
};

class HttpTest : public ::testing::Test {
 protected:
  // The folder name includes the process id, so runs at the same time do not share files.
  static void SetUpTestSuite() {
    // Writes to a connection the client has closed would otherwise raise SIGPIPE and kill the test
    // process; ignored, they fail and send returns false.
    std::signal(SIGPIPE, SIG_IGN);
    dir_ = stdfs::temp_directory_path() / ("qw-http-" + std::to_string(::getpid()));
    // When the certificate cannot be made, server_ stays null and SetUp skips each test.
    if (!testing::make_test_certificate(dir_)) return;
    server_ = new TlsServer((dir_ / "cert.pem").string(), (dir_ / "key.pem").string());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    stdfs::remove_all(dir_);
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "openssl could not make a test certificate";
    // Takes the compiled-in capability list's answer for the http fetch permission; std::get
    // throws if that answer is not a Grant.
    grant_ = std::get<acl::Grant>(
        acl::CapabilityList::compiled_in()->check({"plugin:http|fetch", "main", "main", true, ""}));
  }

  // A plug-in made while QW_TRUSTED_CERT is `trusted` (unset when empty), for `host`.
  static PluginPtr plugin_with(const std::string& trusted, const std::string& host = "127.0.0.1") {
    // The variables are unset again right after make_http, so a later plug-in never picks up this
    // one's setting.
    if (trusted.empty())
      ::unsetenv("QW_TRUSTED_CERT");
    else
      ::setenv("QW_TRUSTED_CERT", trusted.c_str(), 1);
    ::setenv("QW_TRUSTED_CERT_HOST", host.c_str(), 1);
    auto p = make_http();
    ::unsetenv("QW_TRUSTED_CERT");
    ::unsetenv("QW_TRUSTED_CERT_HOST");
    return p;
  }
  static std::string cert() { return (dir_ / "cert.pem").string(); }

  // Uses the suite's grant unless one is passed; an empty result from invoke_command becomes a
  // Failure named "unknown command".
  CommandResult run(Plugin& p, std::string_view cmd, const json& args, const acl::Grant* grant = nullptr) {
    InvokeContext ctx{grant ? *grant : grant_, "main", paths_, {}, {}, {}};
    auto r = invoke_command(p, cmd, args, ctx);
    return r ? *r : CommandResult{Failure{"unknown command"}};
  }
  // Records a test failure but returns null JSON, so the test can go on and report later checks
  // too.
  json ok(Plugin& p, std::string_view cmd, const json& args) {
    auto r = run(p, cmd, args);
    if (auto* f = std::get_if<Failure>(&r)) ADD_FAILURE() << cmd << ": " << f->message;
    return std::holds_alternative<json>(r) ? std::get<json>(r) : json();
  }
  static std::string failure(const CommandResult& r) {
    return std::holds_alternative<Failure>(r) ? std::get<Failure>(r).message : "";
  }
  // For example, config(u, {{"method", "PUT"}}) gives {"clientConfig": {"method": "PUT", "url":
  // u}}.
  static json config(const std::string& url, json extra = json::object()) {
    extra["url"] = url;
    return {{"clientConfig", extra}};
  }
  // Reads the whole body; returns it and the number of chunks.
  std::pair<std::string, int> body(Plugin& p, const json& rid) {
    std::string out;
    int chunks = 0;
    for (;;) {
      auto c = ok(p, "fetch_read_body", {{"rid", rid}});
      // Stops at the chunk marked done, or when the call failed and ok returned null.
      if (c.is_null() || c["done"] == true) break;
      const auto b64 = c["data"].get<std::string>();
      // Sized at 3 bytes per 4 base64 characters; EVP_DecodeBlock counts padding as output, so the
      // trailing '=' signs are subtracted afterwards. For example, "aGk=" decodes to 3 bytes, and
      // one '=' leaves 2.
      std::string bytes(b64.size() / 4 * 3, '\0');
      const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                    reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
      bytes.resize(static_cast<std::size_t>(n) - (b64.size() - b64.find_last_not_of('=') - 1));
      out += bytes;
      ++chunks;
    }
    return {out, chunks};
  }

  // Shared by every test in the suite; they are set up and torn down once per suite.
  static stdfs::path dir_;
  static TlsServer* server_;
  acl::Grant grant_;
  AppPaths paths_;
};
stdfs::path HttpTest::dir_;
TlsServer* HttpTest::server_ = nullptr;

// Covers scheme checks (including an uppercase "HTTP"), a malformed URL, an empty grant, a header
// value that holds CR LF, and a redirect to plain http.
TEST_F(HttpTest, RefusesAddressesOutsideTheScope) {
  auto p = plugin_with(cert());
  for (const std::string& url : std::vector<std::string>{"http://127.0.0.1:" + std::to_string(server_->port()) + "/echo",
                                std::string("HTTP://example.com/"), std::string("ftp://example.com/x"),
                                std::string("file:///etc/passwd"), std::string("mailto:a@example.com")}) {
    EXPECT_EQ(failure(run(*p, "fetch", config(url))),
              "URL not allowed by the HTTP scope: " + url + " (only https addresses can be fetched)");
  }
  EXPECT_EQ(failure(run(*p, "fetch", config("https://[::1/x"))), "invalid URL: https://[::1/x");
  const acl::Grant none;
  // An empty Grant must make fetch fail; the exact message is not checked.
  EXPECT_NE(failure(run(*p, "fetch", config(server_->url("/echo")), &none)), "");
  EXPECT_EQ(failure(run(*p, "fetch", config(server_->url("/echo"), {{"headers", json::array({json::array({"X-A", "1\r\nHost: evil"})})}}))),
            "invalid request header X-A");
  // A redirect may not leave https either.
  const auto rid = ok(*p, "fetch", config(server_->url("/to-http")));
  // The redirect is accepted at fetch and refused only when fetch_send follows it.
  EXPECT_NE(failure(run(*p, "fetch_send", {{"rid", rid}})).find("failed"), std::string::npos);
}

// Without the setting the self-signed server is refused. A setting that names a missing file is
// reported at fetch_send, not at make_http or fetch. With the right file, the head, the chunked
// body and the release after the last chunk are all checked.
TEST_F(HttpTest, TrustsTheLocalCertificateOnlyWhenTheSettingNamesIt) {
  auto untrusting = plugin_with("");
  const auto rid = ok(*untrusting, "fetch", config(server_->url("/big")));
  const auto refused = failure(run(*untrusting, "fetch_send", {{"rid", rid}}));
  EXPECT_NE(refused.find("request to " + server_->url("/big") + " failed: "), std::string::npos) << refused;
  EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;

  auto missing = plugin_with((dir_ / "nope.pem").string());
  const auto rid2 = ok(*missing, "fetch", config(server_->url("/big")));
  EXPECT_EQ(failure(run(*missing, "fetch_send", {{"rid", rid2}})),
            "QW_TRUSTED_CERT names " + (dir_ / "nope.pem").string() +
                ", which is not a readable PEM certificate; fix the setting or unset it");

  auto p = plugin_with(cert());
  const auto rid3 = ok(*p, "fetch", config(server_->url("/big")));
  const auto head = ok(*p, "fetch_send", {{"rid", rid3}});
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  EXPECT_EQ(head["url"], server_->url("/big"));
  // Response headers arrive as [name, value] pairs.
  EXPECT_NE(std::find(head["headers"].begin(), head["headers"].end(), json::array({"Content-Type", "text/plain"})),
            head["headers"].end())
      << head.dump();
  const auto [text, chunks] = body(*p, rid3);
  EXPECT_EQ(text, big_body());
  EXPECT_GT(chunks, 1);
  // Once the body is done, the request id is released, so another read fails.
  EXPECT_EQ(failure(run(*p, "fetch_read_body", {{"rid", rid3}})), "the request is finished, cancelled or unknown");
}

// The trusted certificate vouches for its host only, and for nothing it may have signed.
TEST_F(HttpTest, TheTrustedCertificateIsPinnedToItsHost) {
  const auto d = dir_.string();
  const std::string make =
      "cd '" + d + "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=local-ca -addext basicConstraints=critical,CA:TRUE -keyout ca.key -out ca.pem && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout leaf.key "
      "-out leaf.csr && printf 'subjectAltName=IP:127.0.0.1\\n' > leaf.ext && "
      "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile leaf.ext -out leaf.pem";
  // The openssl output is discarded; the test stops here if any step fails.
  ASSERT_EQ(std::system((make + " >/dev/null 2>&1").c_str()), 0);
  // A second server, using the signed leaf certificate, that lives only for this test.
  TlsServer signed_leaf((dir_ / "leaf.pem").string(), (dir_ / "leaf.key").string());

  struct Case {
    std::string trusted, host, url;
    bool accepted;
  };
  // Only the first case is accepted. The same certificate named for "localhost" is refused for
  // 127.0.0.1. Trusting the CA does not accept the leaf it signed, and trusting the leaf does not
  // accept a server with a different key.
  const Case cases[] = {
      {cert(), "127.0.0.1", server_->url("/echo"), true},
      {cert(), "localhost", server_->url("/echo"), false},        // trusted for another host
      {(dir_ / "ca.pem").string(), "127.0.0.1", signed_leaf.url("/echo"), false},  // a leaf it signed
      {(dir_ / "leaf.pem").string(), "127.0.0.1", server_->url("/echo"), false},   // another key
  };
  for (const auto& c : cases) {
    auto p = plugin_with(c.trusted, c.host);
    const auto rid = ok(*p, "fetch", config(c.url));
    const auto r = run(*p, "fetch_send", {{"rid", rid}});
    EXPECT_EQ(std::holds_alternative<json>(r), c.accepted) << c.trusted << " for " << c.host << ": " << failure(r);
    if (!c.accepted) {
      EXPECT_NE(failure(r).find("request to " + c.url + " failed: "), std::string::npos) << failure(r);
    }
  }
}

// A server that takes the request and never answers: the send ends at the page's time limit, or
// at once when the page cancels it meanwhile.
TEST_F(HttpTest, ASendWaitingForAStalledServerEndsByTimeOrCancel) {
  auto p = plugin_with(cert());
  // With connectTimeout 300, the failure message names a 600 ms limit.
  const auto rid = ok(*p, "fetch", config(server_->url("/stall"), {{"connectTimeout", 300}}));
  EXPECT_EQ(failure(run(*p, "fetch_send", {{"rid", rid}})),
            "no answer from " + server_->url("/stall") + " within 600 ms; the server may be busy or down, try again later");
  // A send that timed out also releases its request id.
  EXPECT_EQ(failure(run(*p, "fetch_read_body", {{"rid", rid}})), "the request is finished, cancelled or unknown");

  const auto rid2 = ok(*p, "fetch", config(server_->url("/stall")));
  std::string sent;
  // No timeout is given, so only the cancel from the main thread can end this send. The thread
  // writes sent, and the test reads it only after join.
  std::thread sender([&] { sent = failure(run(*p, "fetch_send", {{"rid", rid2}})); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ok(*p, "fetch_cancel", {{"rid", rid2}}), nullptr);
  sender.join();
  EXPECT_EQ(sent, "the request was cancelled");
}

TEST_F(HttpTest, SendsMethodHeadersAndBodyAndFollowsHttpsRedirects) {
  auto p = plugin_with(cert());
  // Sends the body as a base64 string; the echo must return "hello".
  const auto rid = ok(*p, "fetch", config(server_->url("/echo"), {{"method", "PUT"},
                                                                  {"headers", json::array({json::array({"X-Test", "yes"})})},
                                                                  {"data", "aGVsbG8="}}));
  const auto head = ok(*p, "fetch_send", {{"rid", rid}});
  EXPECT_EQ(head["status"], 201);
  json seen = json::object();
  for (const auto& h : head["headers"]) seen[h[0].get<std::string>()] = h[1];
  EXPECT_EQ(seen["X-Method"], "PUT");
  EXPECT_EQ(seen["X-Test"], "yes");
  EXPECT_EQ(body(*p, rid).first, "hello");

  // Here the data is given as an array of byte numbers. After the 307, head2's url reports the
  // final address rather than the one requested.
  const auto rid2 = ok(*p, "fetch", config(server_->url("/to-https"), {{"method", "POST"}, {"data", {104, 105}}}));
  const auto head2 = ok(*p, "fetch_send", {{"rid", rid2}});
  EXPECT_EQ(head2["status"], 201);
  EXPECT_EQ(head2["url"], server_->url("/echo"));
  EXPECT_EQ(body(*p, rid2).first, "hi");
}

// A cancel mid-stream releases the request at once. A cancel before sending makes the later
// fetch_send fail with the same message.
TEST_F(HttpTest, CancelStopsAStreamingBody) {
  auto p = plugin_with(cert());
  const auto rid = ok(*p, "fetch", config(server_->url("/endless")));
  EXPECT_EQ(ok(*p, "fetch_send", {{"rid", rid}})["status"], 200);
  const auto first = ok(*p, "fetch_read_body", {{"rid", rid}});
  EXPECT_EQ(first["done"], false);
  EXPECT_EQ(ok(*p, "fetch_cancel", {{"rid", rid}}), nullptr);
  EXPECT_EQ(failure(run(*p, "fetch_read_body", {{"rid", rid}})), "the request is finished, cancelled or unknown");
  // A request cancelled before it is sent.
  const auto rid2 = ok(*p, "fetch", config(server_->url("/big")));
  ok(*p, "fetch_cancel", {{"rid", rid2}});
  EXPECT_EQ(failure(run(*p, "fetch_send", {{"rid", rid2}})), "the request is finished, cancelled or unknown");
}

}  // namespace
}  // namespace desktop::plugins
