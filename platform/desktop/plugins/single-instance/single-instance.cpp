/*
 * Keeps one running instance per data folder. acquire takes an exclusive flock on a lock file and
 * tries to connect to a Unix socket. If something answers, it sends this launch's argv and cwd as
 * a length-prefixed JSON frame and returns HandedOver once the reply arrives. Otherwise it
 * replaces whatever is at the path with its own listening socket and starts a thread that polls
 * that socket, a wake pipe and every connected peer, runs the callback for each complete launch
 * and then answers it. The socket's path, inode and device are kept in globals, so the exit
 * handlers and release unlink only the file this process bound.
 */
#include "single-instance.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#ifndef QW_APP_IDENTIFIER
#define QW_APP_IDENTIFIER "app.quendelworth.notes"
#endif

namespace desktop::plugins {
namespace single_instance {
namespace {

// A 1 MiB cap on a frame's JSON body, checked against the length prefix before any buffer for the
// body is allocated.
constexpr std::uint32_t kMaxMessage = 1u << 20;
// A running instance answers a launch once its main loop has brought the window forward; one that
// has not within this time is taken for dead (stopped, or its main loop stuck) and the launch
// becomes the instance itself.
constexpr int kHandOverTimeoutSeconds = 5;
// How long one peer may take to send its launch, and how many may be read at once.
constexpr auto kPeerDeadline = std::chrono::seconds(2);
constexpr std::size_t kMaxPeers = 256;

// Reads errno, so it must be called before anything else can change errno.
std::string sys_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Closes the descriptor on scope exit.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd(other.release()) {}
  // Closes the descriptor it holds, if any, before taking f; with no argument it only closes.
  void reset(int f = -1) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
  // Gives up ownership without closing, leaving -1 behind; this is how descriptors move between Fd
  // objects.
  int release() { int f = fd; fd = -1; return f; }
};

// After this, a blocking send or recv on fd fails once the given seconds have passed without
// progress, so write_all and read_all return false instead of waiting forever.
void set_timeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED reports the peer's credentials from when the connection was made; if getsockopt
  // fails, the peer counts as another user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

pid_t peer_pid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // Returns 0 when the credentials can't be read, which cannot_answer treats as unknown.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return 0;
  return cred.pid;
}

// A process that cannot answer at all: stopped (SIGSTOP, a debugger), a zombie, or gone. Its
// socket still accepts connections, the kernel queues them for it.
bool cannot_answer(pid_t pid) {
  if (pid <= 0) return false;  // unknown: its answer decides
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable or empty stat file means the process is gone.
  if (stat.empty()) return true;
  // The command name sits in parentheses and may itself contain ')' and spaces, so the last ')' is
  // used. The state is two characters later. Example: "1234 (my app) S 1 …" has its last ')' at
  // index 12, giving state 'S' at index 14.
  const auto comm_end = stat.rfind(')');
  if (comm_end == std::string::npos || comm_end + 2 >= stat.size()) return false;
  const char state = stat[comm_end + 2];
  // T and t are stopped and trace-stopped, Z is a zombie and X is dead; any other state can still
  // answer.
  return state == 'T' || state == 't' || state == 'Z' || state == 'X';
}

bool write_all(int fd, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a peer that has closed into an EPIPE error instead of a SIGPIPE that
    // would end the process. Partial sends are resumed and EINTR is retried.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // recv returning 0 means the peer closed before size bytes came, so a short message fails
    // rather than returning partial data.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Frame: 4-byte big-endian length, then that many bytes of JSON.
bool send_frame(int fd, const nlohmann::json& message) {
  std::string body = message.dump();
  // The length goes out big-endian. Example: {"ok":true} is 11 bytes, so the frame is 00 00 00 0B
  // followed by those bytes.
  std::uint32_t len = htonl(static_cast<std::uint32_t>(body.size()));
  return write_all(fd, &len, sizeof len) && write_all(fd, body.data(), body.size());
}

// Yields nullopt on a short read, a length over kMaxMessage or text that isn't JSON; any valid
// JSON value is returned, not only objects.
std::optional<nlohmann::json> read_frame(int fd) {
  std::uint32_t len = 0;
  if (!read_all(fd, &len, sizeof len)) return std::nullopt;
  len = ntohl(len);
  if (len > kMaxMessage) return std::nullopt;
  std::string body(len, '\0');
  if (!read_all(fd, body.data(), len)) return std::nullopt;
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// Replaces each byte outside [A-Za-z0-9._-] with '_' so the name can't contain '/'. Example: "my
// app/x" becomes "my_app_x". An empty identifier becomes "app".
std::string safe_name(std::string_view identifier) {
  std::string out;
  for (char c : identifier) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_';
    out += ok ? c : '_';
  }
  return out.empty() ? std::string("app") : out;
}

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  // sun_path must hold the path and its terminating NUL, so a path exactly as long as sun_path is
  // already refused.
  if (s.size() >= sizeof addr.sun_path)
    throw std::runtime_error("The single-instance socket path is too long: " + s +
                             ". Set XDG_RUNTIME_DIR to a shorter folder.");
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

// The socket this process listens on, removed at exit when it is still ours.
std::mutex g_owned_mutex;
std::filesystem::path g_owned_path;
// The inode and device identify the bound file, so a socket another process later binds at the
// same path is left in place.
ino_t g_owned_ino = 0;
dev_t g_owned_dev = 0;

// The caller must hold g_owned_mutex. lstat looks at the path itself, not a link's target. The
// path is cleared even when nothing was unlinked, so later calls do nothing.
void unlink_if_ours_locked() {
  if (g_owned_path.empty()) return;
  struct stat st{};
  if (::lstat(g_owned_path.c_str(), &st) == 0 && st.st_ino == g_owned_ino && st.st_dev == g_owned_dev)
    ::unlink(g_owned_path.c_str());
  g_owned_path.clear();
}

// Registered for both exit and quick_exit by acquire.
void unlink_at_exit() {
  std::lock_guard lock(g_owned_mutex);
  unlink_if_ours_locked();
}

}  // namespace

std::filesystem::path runtime_folder() {
  const uid_t uid = ::getuid();
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    struct stat st{};
    // XDG_RUNTIME_DIR is accepted only when it is a directory owned by this user (stat follows
    // links here); its mode is not checked.
    if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) return xdg;
  }
  std::filesystem::path folder = "/tmp/quendelworth-" + std::to_string(uid);
  // EEXIST is allowed so a folder from an earlier run is reused; the checks below then decide
  // whether it is acceptable.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error(sys_error("Couldn't create the folder " + folder.native()));
  struct stat st{};
  // lstat rejects a symbolic link at this path instead of following it. The 077 test rejects any
  // group or other permission bit, including on a folder that existed before.
  if (::lstat(folder.c_str(), &st) != 0)
    throw std::runtime_error(sys_error("Couldn't inspect the folder " + folder.native()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
    throw std::runtime_error("The folder " + folder.native() +
                             " is not a private folder of this user; remove it and start again.");
  return folder;
}

std::filesystem::path data_folder(std::string_view identifier) {
  std::filesystem::path base;
  // XDG_DATA_HOME counts only when it is absolute. Otherwise HOME is used, then the password
  // entry's home, then "/". Example: HOME=/home/u and identifier x give /home/u/.local/share/x.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = ::getpwuid(::getuid());
      home = pw ? pw->pw_dir : "/";
    }
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / std::string(identifier);
}

std::string instance_name(std::string_view identifier, const std::filesystem::path& data_folder) {
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists, so a data folder reached
  // through a link hashes the same. If it fails, only lexical normalisation is applied.
  std::filesystem::path real = std::filesystem::weakly_canonical(data_folder, ec);
  if (ec) real = data_folder.lexically_normal();
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a: the same name from every build
  for (unsigned char c : real.native()) hash = (hash ^ c) * 0x100000001b3ull;
  char hex[17];
  // %016llx always writes 16 zero-padded hex digits, which with the NUL fit hex[17] exactly.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return safe_name(identifier) + "-" + hex;
}

// Shared by the Instance and its listener thread, which holds a raw pointer; release joins the
// thread before State can be destroyed.
struct Instance::State {
  std::string identifier;
  std::filesystem::path folder;
  std::filesystem::path socket_path;
  std::filesystem::path lock_path;
  SecondInstanceCallback callback;
  Fd listen_fd;
  // Closing wake_write makes wake_read report hang-up, which is how release stops serve.
  Fd wake_read, wake_write;
  std::thread listener;
  std::mutex mutex;
  // Guarded by mutex; it makes release act only once.
  bool released = false;

  // One peer being read: its bytes so far and the time it has left.
  struct Peer {
    Fd fd;
    std::string in;
    // Set once at accept and never extended, however much the peer sends.
    std::chrono::steady_clock::time_point deadline;
  };

  // Serves every peer at once without blocking: a peer that is slow, idle or sends too much holds
  // nobody up and is dropped at its deadline; the oldest is dropped when too many wait.
  void serve() {
    std::vector<std::unique_ptr<Peer>> peers;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      // Expired peers are dropped first, and their Fd destructors close their sockets.
      std::erase_if(peers, [&](const auto& p) { return p->deadline <= now; });
      // fds[0] is the listener, fds[1] the wake pipe, and fds[2 + k] belongs to peers[k]; the read
      // loop below relies on this order.
      std::vector<pollfd> fds = {{listen_fd.fd, POLLIN, 0}, {wake_read.fd, POLLIN, 0}};
      int wait_ms = -1;
      for (const auto& p : peers) {
        fds.push_back({p->fd.fd, POLLIN, 0});
        // The +1 rounds up so poll doesn't wake just before the deadline and loop. Example: 1999.6
        // ms left truncates to 1999 and waits 2000. With no peers, wait_ms stays -1 and poll
        // blocks until something arrives.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(p->deadline - now).count() + 1;
        wait_ms = wait_ms < 0 ? int(left) : std::min(wait_ms, int(left));
      }
      int n = ::poll(fds.data(), fds.size(), wait_ms);
      if (n < 0 && errno == EINTR) continue;
      // A poll error or a readable or hung-up wake pipe ends the thread; the peers' sockets close
      // with the vector.
      if (n < 0 || (fds[1].revents & (POLLIN | POLLHUP))) return;
      struct Arrived {
        std::vector<std::string> argv;
        std::string cwd;
        Fd fd;
      };
      std::vector<Arrived> arrived;
      for (std::size_t i = 2, k = 0; i < fds.size(); ++i, ++k) {
        if (!fds[i].revents) continue;
        Peer& p = *peers[k];
        // Any value, even null, means this peer is finished. Only objects are kept; null (closed,
        // oversized or bad JSON) and other values are dropped without an answer.
        if (auto message = read_some(p)) {
          if (message->is_object()) {
            auto [argv, cwd] = launch_of(*message);
            // The descriptor moves into Arrived so the connection stays open until the answer is
            // sent.
            arrived.push_back({std::move(argv), std::move(cwd), Fd(p.fd.release())});
          }
          p.fd.reset();
        }
      }
      // Finished peers are removed only after the loop, so the index pairing between fds and peers
      // holds throughout it.
      std::erase_if(peers, [](const auto& p) { return p->fd.fd < 0; });
      if (fds[0].revents & POLLIN) {
        // Non-blocking, so read_some's recv returns EAGAIN instead of blocking this thread.
        Fd peer(::accept4(listen_fd.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (peer.fd >= 0 && peer_is_same_user(peer.fd)) {  // another user: refused without a word
          // At the limit, the oldest accepted peer is closed to make room.
          if (peers.size() >= kMaxPeers) peers.erase(peers.begin());
          auto p = std::make_unique<Peer>();
          p->fd.reset(peer.release());
          p->deadline = std::chrono::steady_clock::now() + kPeerDeadline;
          peers.push_back(std::move(p));
        }
      }
      // The answer goes once the handler has run: it waits for the main loop, so a launch that
      // gets it knows the window came forward, and one beside a stuck instance gets none.
      for (auto& a : arrived) {
        // The callback runs on this thread, and nothing is polled until it returns. Its exceptions
        // are logged or swallowed so the thread goes on, and the launch is still answered.
        if (callback) {
          try {
            callback(std::move(a.argv), std::move(a.cwd));
          } catch (const std::exception& e) {
            std::cerr << "single instance: the second-launch handler failed: " << e.what() << "\n";
          } catch (...) {
          }
        }
        // The return value is ignored; the connection closes when arrived goes out of scope.
        send_frame(a.fd.fd, {{"ok", true}});
      }
    }
  }

  // Reads what the peer has sent. A whole frame: its message (null when it is not JSON); a closed
  // or oversized one: null too; still incomplete: nullopt.
  static std::optional<nlohmann::json> read_some(Peer& p) {
    char buf[4096];
    for (;;) {
      // Drains the socket until EAGAIN. A recv returning 0 or failing yields null, as does a
      // buffer over kMaxMessage + 4 bytes.
      const ssize_t n = ::recv(p.fd.fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return nlohmann::json();
      p.in.append(buf, static_cast<std::size_t>(n));
      if (p.in.size() > kMaxMessage + 4) return nlohmann::json();
    }
    if (p.in.size() < 4) return std::nullopt;
    std::uint32_t len = 0;
    std::memcpy(&len, p.in.data(), 4);
    len = ntohl(len);
    if (len > kMaxMessage) return nlohmann::json();
    // Example: the bytes 00 00 00 28 '{' '"' give len 40 but only 6 bytes, so the peer waits for
    // more until its deadline. 00 00 00 03 "xyz" is whole, but fails to parse and becomes null.
    // Bytes after one frame are ignored.
    if (p.in.size() < 4 + std::size_t(len)) return std::nullopt;
    auto parsed = nlohmann::json::parse(p.in.substr(4, len), nullptr, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
  }

  // A missing or wrong-typed field gives an empty argv or cwd, and non-string argv entries are
  // skipped.
  static std::pair<std::vector<std::string>, std::string> launch_of(const nlohmann::json& message) {
    std::vector<std::string> argv;
    std::string cwd;
    if (auto it = message.find("argv"); it != message.end() && it->is_array())
      for (const auto& a : *it)
        if (a.is_string()) argv.push_back(a.get<std::string>());
    if (auto it = message.find("cwd"); it != message.end() && it->is_string()) cwd = it->get<std::string>();
    return {std::move(argv), std::move(cwd)};
  }
};

Instance::Instance(std::string identifier, std::filesystem::path folder, SecondInstanceCallback cb)
    : s_(std::make_unique<State>()) {
  s_->identifier = safe_name(identifier);
  s_->folder = std::move(folder);
  // The socket and the lock are <folder>/<name>.sock and <folder>/<name>.lock.
  s_->socket_path = s_->folder / (s_->identifier + ".sock");
  s_->lock_path = s_->folder / (s_->identifier + ".lock");
  s_->callback = std::move(cb);
}

Instance::~Instance() { release(); }

const std::filesystem::path& Instance::socket_path() const { return s_->socket_path; }

Outcome Instance::acquire(const std::vector<std::string>& argv, const std::string& cwd) {
  // Computed first, so an over-long path throws before any file is created.
  const sockaddr_un addr = address_of(s_->socket_path);

  // The lock serialises launches between the connect attempt and bind.
  Fd lock(::open(s_->lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  // O_NOFOLLOW refuses a link at the lock path.
  if (lock.fd < 0) throw std::runtime_error(sys_error("Couldn't open the lock file " + s_->lock_path.native()));
  // The lock is held until `lock` goes out of scope at return, so it spans the bind, the listen
  // and the thread start. A racing launch that gets the lock next therefore finds a listening
  // socket.
  while (::flock(lock.fd, LOCK_EX) != 0)
    if (errno != EINTR) throw std::runtime_error(sys_error("Couldn't lock " + s_->lock_path.native()));

  Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (client.fd < 0) throw std::runtime_error(sys_error("Couldn't create a socket"));
  // connect succeeds whenever the socket is listening, even if its process is stopped.
  if (::connect(client.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    if (!peer_is_same_user(client.fd))
      throw std::runtime_error("The socket " + s_->socket_path.native() +
                               " belongs to another user; remove it and start again.");
    const pid_t pid = peer_pid(client.fd);
    // A process that can't answer isn't sent anything. Otherwise the hand-over counts only if the
    // whole frame is sent and any reply frame comes back within the 5 s timeouts.
    if (!cannot_answer(pid)) {
      set_timeouts(client.fd, kHandOverTimeoutSeconds);
      nlohmann::json message = {{"argv", argv}, {"cwd", cwd}};
      if (send_frame(client.fd, message) && read_frame(client.fd)) return Outcome::HandedOver;
    }
    // Stopped, stuck or gone: this launch becomes the instance, and the other keeps nothing but a
    // socket nobody reaches any more (it removes only its own at its end).
    std::cerr << "The running instance of the program (process " << pid << ") is stopped or did not answer within "
              << kHandOverTimeoutSeconds << " s; this launch opens a window of its own.\n";
  } else if (errno != ECONNREFUSED && errno != ENOENT) {
    // ECONNREFUSED (a file with no listener) and ENOENT (no file) fall through to becoming the
    // instance; any other error throws.
    throw std::runtime_error(sys_error("Couldn't reach the running instance at " + s_->socket_path.native()));
  }
  // Closed here, before the path is unlinked and bound.
  client.reset();

  // Nobody listens or answers: whatever is left at the path is from a run that cannot serve it.
  ::unlink(s_->socket_path.c_str());
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.fd < 0) throw std::runtime_error(sys_error("Couldn't create a socket"));
  // With umask 077 the socket file is created without group or other permissions; the old mask is
  // restored right after bind.
  mode_t old_mask = ::umask(077);
  int bound = ::bind(listener.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  ::umask(old_mask);
  if (bound != 0) throw std::runtime_error(sys_error("Couldn't bind " + s_->socket_path.native()));
  if (::listen(listener.fd, 128) != 0) throw std::runtime_error(sys_error("Couldn't listen on the socket"));

  struct stat st{};
  ::lstat(s_->socket_path.c_str(), &st);
  {
    std::lock_guard g(g_owned_mutex);
    // Overwrites the socket recorded by any earlier acquire in this process.
    g_owned_path = s_->socket_path;
    g_owned_ino = st.st_ino;
    g_owned_dev = st.st_dev;
  }
  // Only one pair of exit handlers is registered per process, however many instances acquire.
  static std::once_flag at_exit_once;
  std::call_once(at_exit_once, [] {
    std::atexit(unlink_at_exit);
    std::at_quick_exit(unlink_at_exit);  // the application's own exit
  });

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error(sys_error("Couldn't create a pipe"));
  s_->wake_read.reset(pipe_fds[0]);
  s_->wake_write.reset(pipe_fds[1]);
  s_->listen_fd.reset(listener.release());
  // Started last, after every descriptor it polls is in State.
  s_->listener = std::thread([state = s_.get()] { state->serve(); });
  return Outcome::Primary;
}

void Instance::release() {
  std::lock_guard lock(s_->mutex);
  // Later calls, including the destructor's, return here.
  if (s_->released) return;
  s_->released = true;
  if (s_->listener.joinable()) {
    s_->wake_write.reset();  // wakes the listener's poll
    // Called from the listener thread itself, for example from the callback, join would wait on
    // its own thread, so the thread is detached instead.
    if (s_->listener.get_id() == std::this_thread::get_id())
      s_->listener.detach();
    else
      s_->listener.join();
  }
  {
    std::lock_guard g(g_owned_mutex);
    // Unlinks only when the recorded socket is this instance's, and then only if its inode and
    // device still match.
    if (g_owned_path == s_->socket_path) unlink_if_ours_locked();
  }
  // Closed after the thread has stopped polling them, in the join case.
  s_->listen_fd.reset();
  s_->wake_read.reset();
}

}  // namespace single_instance

namespace {

std::mutex g_active_mutex;
// Set by make_single_instance once this process is the instance, cleared by the plugin's
// destructor, and guarded by g_active_mutex.
single_instance::Instance* g_active = nullptr;

std::vector<std::string> own_argv() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> out;
  std::string arg;
  while (std::getline(in, arg, '\0')) out.push_back(arg);
  return out;
}

// Keeps the Instance alive as long as the plugin exists; it handles no commands.
class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(std::unique_ptr<single_instance::Instance> instance)
      : instance_(std::move(instance)) {}
  ~SingleInstancePlugin() override {
    std::lock_guard g(g_active_mutex);
    // Cleared only if g_active still points at this plugin's instance.
    if (g_active == instance_.get()) g_active = nullptr;
  }
  std::string_view name() const override { return "single-instance"; }
  std::optional<CommandResult> invoke(std::string_view, const nlohmann::json&, const InvokeContext&) override {
    return std::nullopt;
  }

 private:
  std::unique_ptr<single_instance::Instance> instance_;
};

}  // namespace

std::string_view default_app_identifier() { return QW_APP_IDENTIFIER; }

PluginPtr make_single_instance(SecondInstanceCallback on_second_instance) {
  return make_single_instance(std::move(on_second_instance), std::string(default_app_identifier()));
}

PluginPtr make_single_instance(SecondInstanceCallback on_second_instance, std::string identifier) {
  std::error_code ec;
  // If the working directory can't be read, ec is set and cwd comes out empty.
  std::string cwd = std::filesystem::current_path(ec).native();
  std::string name = single_instance::instance_name(identifier, single_instance::data_folder(identifier));
  auto instance = std::make_unique<single_instance::Instance>(std::move(name), single_instance::runtime_folder(),
                                                              std::move(on_second_instance));
  // runtime_folder and acquire may throw std::runtime_error, which this function passes on.
  if (instance->acquire(own_argv(), cwd) == single_instance::Outcome::HandedOver) {
    std::fflush(nullptr);
    // exit runs the atexit handlers, but unlink_at_exit finds no path recorded because this
    // process bound nothing.
    std::exit(0);
  }
  {
    std::lock_guard g(g_active_mutex);
    g_active = instance.get();
  }
  return std::make_unique<SingleInstancePlugin>(std::move(instance));
}

void single_instance_release() {
  // Holds the mutex during release, so the plugin's destructor can't clear g_active meanwhile.
  std::lock_guard g(g_active_mutex);
  if (g_active) g_active->release();
}

}  // namespace desktop::plugins
