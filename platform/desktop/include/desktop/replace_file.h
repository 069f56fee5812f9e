// Replacing a file in one step: the bytes go to a new temporary file in the same folder, which is
// then renamed over the file, so a reader sees the old contents or the new, never a part.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/random_id.h"

namespace desktop {

// The step a replacement stopped at, with its errno.
struct ReplaceError {
  enum Step { create, write, mode, sync, close, rename } step;
  int error;
};

// Writes `bytes` over `name` in the open folder `dir`. The temporary file is `prefix`, a random
// part and `suffix`, made with `create_mode` and opened without following links; `mode`, when
// given, is set on it before it is synced and renamed; `before_rename` runs after it is closed, and
// when it throws the temporary file is removed and nothing is replaced. The folder is synced after;
// the temporary file is removed on failure.
inline std::optional<ReplaceError> replace_file(int dir, const char* name, std::string_view bytes,
                                                const std::string& prefix, const std::string& suffix,
                                                mode_t create_mode, std::optional<mode_t> mode,
                                                const std::function<void()>& before_rename = {}) {
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = prefix + random_suffix() + suffix;
    fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return ReplaceError{ReplaceError::create, errno};
  auto fail = [&](ReplaceError::Step step, bool still_open) {
    const int e = errno;
    if (still_open) ::close(fd);
    ::unlinkat(dir, tmp.c_str(), 0);
    return ReplaceError{step, e};
  };
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ReplaceError::write, true);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (mode && ::fchmod(fd, *mode) != 0) return fail(ReplaceError::mode, true);
  if (::fsync(fd) != 0) return fail(ReplaceError::sync, true);
  if (::close(fd) != 0) return fail(ReplaceError::close, false);
  if (before_rename) {
    try {
      before_rename();
    } catch (...) {
      ::unlinkat(dir, tmp.c_str(), 0);
      throw;
    }
  }
  if (::renameat(dir, tmp.c_str(), dir, name) != 0) return fail(ReplaceError::rename, false);
  ::fsync(dir);
  return std::nullopt;
}

}  // namespace desktop
