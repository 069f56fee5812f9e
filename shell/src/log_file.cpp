/*
 * Keeps a per-user log file under the state folder and feeds it from three sources. Lines written
 * to std::cerr arrive through a tee buffer, GLib messages of level "message" and above through a
 * writer function, and shell log events through the log sink. Each record gets a UTC timestamp, is
 * masked for likely credentials and escaped to one line. It is appended to a file that rotates by
 * size under a mutex. Before start runs, write does nothing.
 */
#include "log_file.h"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <regex>
#include <streambuf>

#include "shell.h"

namespace quendelworth_notes_lib::log_file {

namespace {

constexpr std::size_t kMaxLine = 8 * 1024;

// Uses HOME when set and not empty, then the password database entry, then "/".
std::filesystem::path home() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "/";
}

std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // Milliseconds past the whole second, 0 to 999, shown after the seconds.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  // room for any int the fields could hold, so the compiler sees nothing cut
  char out[80];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms));
  return out;
}

// Null until start; write checks it, so records made before then are dropped.
std::unique_ptr<RotatingFile> g_file;

// Standard error as it was, and each line written through std::cerr also into the file.
class TeeBuffer final : public std::streambuf {
 public:
  explicit TeeBuffer(std::streambuf* out) : out_(out) {}

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char ch = static_cast<char>(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // Thread-local, so lines from different threads are assembled apart and a partial line waits
    // for its newline. Characters past kMaxLine are left out of the file copy, yet all bytes still
    // go to the real standard error.
    thread_local std::string line;
    for (std::streamsize i = 0; i < n; ++i) {
      if (s[i] == '\n') {
        write("shell", "stderr", line);
        line.clear();
      } else if (line.size() < kMaxLine) {
        line += s[i];
      }
    }
    return out_->sputn(s, n);
  }
  int sync() override { return out_->pubsync(); }

 private:
  std::streambuf* out_;
};

GLogWriterOutput glib_writer(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  // what standard error shows by default; info and debug only with G_MESSAGES_DEBUG there
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE)) {
    for (gsize i = 0; i < n; ++i) {
      if (std::string_view(fields[i].key) != "MESSAGE") continue;
      const char* text = static_cast<const char*>(fields[i].value);
      const std::string_view lvl = (level & G_LOG_LEVEL_ERROR) ? "error"
                                   : (level & G_LOG_LEVEL_CRITICAL) ? "critical"
                                   : (level & G_LOG_LEVEL_WARNING) ? "warning"
                                                                   : "message";
      // A negative length means the GLib field is NUL-terminated.
      if (text) write("shell", lvl, fields[i].length < 0 ? std::string_view(text) : std::string_view(text, fields[i].length));
    }
  }
  // Every record, whatever its level, still goes to the default writer, so console output is
  // unchanged.
  return g_log_writer_default(level, fields, n, nullptr);
}

void shell_event(Level level, std::string_view target, std::string_view message) {
  // Any level other than Error and Warn is recorded as info.
  const std::string_view lvl = level == Level::Error ? "error" : level == Level::Warn ? "warning" : "info";
  write("shell", lvl, std::string(target) + ": " + std::string(message));
  std::cerr << target << ": " << message << "\n";
}

}  // namespace

// XDG_STATE_HOME counts only when it is an absolute path. With it unset and HOME=/home/u, the
// result is /home/u/.local/state/<identifier>/logs.
std::filesystem::path folder(std::string_view identifier) {
  std::filesystem::path base;
  if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x == '/')
    base = x;
  else
    base = home() / ".local" / "state";
  return base / std::string(identifier) / "logs";
}

// Cuts to kMaxLine first, then masks. Bearer and Basic credentials keep the scheme word,
// three-part tokens starting "eyJ" are replaced whole, and name=value pairs keep the name and
// separator, so "api_key: abc" becomes "api_key: [hidden]". Control characters are then escaped,
// so one record stays one line.
std::string clean(std::string_view text) {
  std::string line(text.substr(0, kMaxLine));
  static const std::regex bearer(R"((Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+)", std::regex::icase);
  static const std::regex jwt(R"(eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)");
  static const std::regex pair(
      R"(((?:access_|refresh_|id_|api_|client_)?(?:token|secret|password|key)["']?\s*[=:]\s*["']?)[^\s&"',;}]+)",
      std::regex::icase);
  line = std::regex_replace(line, bearer, "$1 [hidden]");
  line = std::regex_replace(line, jwt, "[hidden]");
  line = std::regex_replace(line, pair, "$1[hidden]");
  std::string out;
  out.reserve(line.size());
  for (unsigned char c : line) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else out += char(c);
  }
  return out;
}

RotatingFile::RotatingFile(std::filesystem::path file, std::size_t max_bytes, int kept)
    : file_(std::move(file)), max_bytes_(max_bytes), kept_(kept) {}

RotatingFile::~RotatingFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Shifts the numbered copies up by one: the oldest, file.kept, is removed, and the live file
// becomes file.1. With kept at 0 the live file is simply removed. Errors are ignored, and fd_ is
// left closed so the next write reopens.
void RotatingFile::rotate() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::error_code ec;
  const auto numbered = [&](int i) { return std::filesystem::path(file_.native() + "." + std::to_string(i)); };
  std::filesystem::remove(numbered(kept_), ec);
  for (int i = kept_ - 1; i >= 1; --i) std::filesystem::rename(numbered(i), numbered(i + 1), ec);
  if (kept_ >= 1) std::filesystem::rename(file_, numbered(1), ec);
  else std::filesystem::remove(file_, ec);
}

void RotatingFile::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  const std::size_t need = line.size() + 1;
  // Rotates only when something is already in the file. A single line longer than max_bytes
  // therefore goes into an empty file instead of rotating again and again.
  if (fd_ >= 0 && size_ > 0 && size_ + need > max_bytes_) rotate();
  if (fd_ < 0) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // Append-only, private to the owner, and O_NOFOLLOW refuses a symbolic link at the log path.
    fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // When the file cannot be opened the line is dropped; the next call tries again.
    if (fd_ < 0) return;
    struct stat st{};
    // Starts from the size already on disk, so the limit holds across restarts.
    size_ = ::fstat(fd_, &st) == 0 ? std::size_t(st.st_size) : 0;
    if (size_ > 0 && size_ + need > max_bytes_) {
      rotate();
      fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd_ < 0) return;
      size_ = 0;
    }
  }
  std::string out(line);
  out += '\n';
  const ssize_t n = ::write(fd_, out.data(), out.size());
  // Only bytes actually written are counted; a failed write leaves the size as it was.
  if (n > 0) size_ += std::size_t(n);
}

void write(std::string_view source, std::string_view level, std::string_view text) {
  if (!g_file) return;
  g_file->write_line(timestamp() + " " + std::string(source) + " " + std::string(level) + " " + clean(text));
}

// A second call returns at once. The file exists before std::cerr, GLib and the log sink are
// pointed at it.
void start(std::string_view identifier) {
  if (g_file) return;
  std::error_code ec;
  const auto dir = folder(identifier);
  std::filesystem::create_directories(dir, ec);
  ::chmod(dir.c_str(), 0700);  // the lines are the person's own
  g_file = std::make_unique<RotatingFile>(dir / "quendelworth-notes.log");
  // Static, so the buffer outlives every later use of std::cerr, which keeps pointing at it for
  // the rest of the process.
  static TeeBuffer tee(std::cerr.rdbuf());
  std::cerr.rdbuf(&tee);
  g_log_set_writer_func(glib_writer, nullptr, nullptr);
  set_log_sink(shell_event);
}

}  // namespace quendelworth_notes_lib::log_file
