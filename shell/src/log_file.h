// The program's log files: the shell's lines and the page's warnings and errors, one line each,
// in $XDG_STATE_HOME/<identifier>/logs/ (default ~/.local/state), size-capped and rotated.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quendelworth_notes_lib::log_file {

inline constexpr std::size_t kMaxBytes = 1 << 20;  // per file
inline constexpr int kKept = 3;                    // older files: name.1 (newest) to name.3

// $XDG_STATE_HOME/<identifier>/logs when XDG_STATE_HOME is absolute, else ~/.local/state/<identifier>/logs.
std::filesystem::path folder(std::string_view identifier);

// One line for the file: secrets (bearer tokens, signed tokens, token=, secret=, password=, key=
// values) masked, line breaks and control characters escaped, at most 8 KiB.
std::string clean(std::string_view text);

// Appends lines to `file`; a line that would take it past max_bytes first moves it to file.1
// (file.1 to file.2 and so on, the oldest beyond `kept` dropped). Mode 0600; thread-safe. A file
// that cannot be written loses the line, never the program.
class RotatingFile {
 public:
  RotatingFile(std::filesystem::path file, std::size_t max_bytes = kMaxBytes, int kept = kKept);
  ~RotatingFile();
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;
  void write_line(std::string_view line);

 private:
  void rotate();
  std::filesystem::path file_;
  std::size_t max_bytes_;
  int kept_;
  int fd_ = -1;
  std::size_t size_ = 0;
  std::mutex mutex_;
};

// Opens <folder>/quendelworth-notes.log and sends there, besides standard error, what the shell
// writes through std::cerr, GLib's messages and the shell's log events. Once per process.
void start(std::string_view identifier);

// A time-stamped line of `source` ("shell", "page") at `level`; nothing before start().
void write(std::string_view source, std::string_view level, std::string_view text);

}  // namespace quendelworth_notes_lib::log_file
