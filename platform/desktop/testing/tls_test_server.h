// Tests: an HTTPS server on 127.0.0.1 with a certificate made for the test, one thread per connection.
#pragma once

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace desktop::testing {

// Makes cert.pem and key.pem (for localhost and 127.0.0.1) in `dir`; false when openssl can't.
inline bool make_test_certificate(const std::filesystem::path& dir) {
  // The directory must exist before openssl writes the two files into it.
  std::filesystem::create_directories(dir);
  // The paths are single-quoted for the shell. -nodes leaves the key unencrypted, so the server
  // loads it without a passphrase. The output is thrown away and only the exit status counts.
  const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                          "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                          (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() +
                          "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

class TlsTestServer {
 public:
  // Gets the connection once the request's head (and whatever came with it) is read; `stopping`
  // turns true when the server is being destroyed.
  using Respond = std::function<void(SSL* ssl, const std::string& request, const std::atomic<bool>& stopping)>;

  // Throws if the certificate or key cannot be loaded, or if the socket cannot listen.
  TlsTestServer(const std::string& cert, const std::string& key, Respond respond) : respond_(std::move(respond)) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("test server: bad certificate");
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // a{} leaves sin_port at 0, so the kernel picks a free loopback port. getsockname then reads
    // that port back for port(). The accept backlog is 16.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
      throw std::runtime_error("test server: can't listen");
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // accept() fails once the destructor shuts the socket down, and the loop then sees stop_ and
    // ends. Each connection gets its own thread, and connections_ is pushed under the mutex.
    accepter_ = std::thread([this] {
      while (!stop_) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, c] { serve(c); });
      }
    });
  }
  // The order matters. stop_ is set first so responders and the accept loop see it. shutdown wakes
  // a blocked accept(). The accepter is joined before the connection threads, so no thread is
  // added while connections_ is walked. The context is freed last because serving threads still
  // use it.
  ~TlsTestServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    accepter_.join();
    for (auto& t : connections_) t.join();
    SSL_CTX_free(ctx_);
  }
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  int port() const { return port_; }

 private:
  // Reads until the blank line that ends the request head; part of a body may arrive in the same
  // reads. If the handshake fails or the peer stops before the head is complete, the responder is
  // never called. The fd is closed on its own after SSL_free.
  void serve(int c) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, c);
    if (SSL_accept(ssl) == 1) {
      std::string in;
      char buf[4096];
      while (in.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
      }
      if (in.find("\r\n\r\n") != std::string::npos) respond_(ssl, in, stop_);
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(c);
  }

  Respond respond_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::thread accepter_;
  std::vector<std::thread> connections_;
};

}  // namespace desktop::testing
