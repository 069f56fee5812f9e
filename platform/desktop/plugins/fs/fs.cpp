/*
 * Provides the "fs" plug-in, which dispatches commands by name to handlers limited to entries
 * directly inside Downloads. Each path goes through fsr::resolve and the grant's scope check, then
 * the entry's folder is opened and every call works relative to that descriptor, never following a
 * link. Whole-file writes, copies and truncates build a new file through a temporary name and
 * rename it over the entry. create instead hands back a resource id for an open file, which write,
 * ftruncate and resource_close then use. Handlers report errors by throwing Failure, which leaves
 * invoke to its caller.
 */
#include "plugins/fs/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "desktop/base64.h"
#include "desktop/random_id.h"
#include "desktop/resources.h"
#include "desktop/replace_file.h"
#include "plugins/fs/resolve.h"

namespace desktop::plugins {

namespace {

using nlohmann::json;
namespace fsr = desktop::plugins::fs;

// Move-only owner of a descriptor: it closes on destruction or reset, and release hands the number
// back without closing it.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// errno is read at the call, e.g. ("couldn't read", "/d/a") gives "couldn't read /d/a: " plus
// strerror. Callers pass e explicitly when a later call may have changed errno.
std::string err(std::string_view what, const std::string& path, int e = errno) {
  return std::string(what) + " " + path + ": " + std::strerror(e);
}

// Whitespace is removed first, so line-wrapped base64 still decodes.
std::string decode_base64(const std::string& in) {
  std::string clean;
  for (char c : in)
    if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
  auto out = desktop::decode_base64(clean);
  if (!out) throw Failure{"data is not valid base64"};
  return *out;
}

// File contents from the page: base64 text or an array of byte values.
std::string bytes_of(const json& data) {
  if (data.is_string()) return decode_base64(data.get<std::string>());
  if (data.is_array()) {
    std::string out;
    out.reserve(data.size());
    for (const auto& b : data) {
      // Each element must be an integer from 0 to 255, e.g. [72, 105] gives "Hi", while 256, -1 or
      // 1.5 fail.
      if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
        throw Failure{"data must be bytes (0-255)"};
      out.push_back(static_cast<char>(b.get<std::int64_t>()));
    }
    return out;
  }
  throw Failure{"data must be a base64 string or an array of bytes"};
}

// Loops until every byte is written, because write may take only part; an interruption retries.
void write_all(int fd, std::string_view bytes, const std::string& shown) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Failure{err("couldn't write", shown)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Missing or non-object options read as an empty object, so each value() default applies.
const json& options_of(const json& args) {
  static const json empty = json::object();
  auto it = args.find("options");
  return (it != args.end() && it->is_object()) ? *it : empty;
}

// A missing or null key gives nullopt, leaving the choice of base to resolve.
std::optional<int> base_dir_of(const json& options, const char* key) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) throw Failure{std::string(key) + " must be a base directory number"};
  return it->get<int>();
}

std::string string_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) throw Failure{std::string("missing argument ") + key + " (a path)"};
  return it->get<std::string>();
}

// The longest file truncate makes by growing one (it writes the whole new file).
constexpr std::uint64_t kMaxGrowTo = std::uint64_t{1} << 30;

class FsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }

  std::optional<CommandResult> invoke(std::string_view command, const json& args, const InvokeContext& ctx) override {
    using Handler = json (FsPlugin::*)(const json&, const InvokeContext&);
    // The table is built once. An unknown name returns nullopt before the arguments are looked at.
    static const std::map<std::string_view, Handler> handlers = {
        {"copy_file", &FsPlugin::copy_file}, {"create", &FsPlugin::create},
        {"ftruncate", &FsPlugin::ftruncate}, {"mkdir", &FsPlugin::mkdir},
        {"remove", &FsPlugin::remove},       {"rename", &FsPlugin::rename},
        {"truncate", &FsPlugin::truncate},   {"write", &FsPlugin::write},
        {"write_file", &FsPlugin::write_file}, {"write_text_file", &FsPlugin::write_text_file},
        {"resource_close", &FsPlugin::resource_close}};
    const auto h = handlers.find(command);
    if (h == handlers.end()) return std::nullopt;
    if (!args.is_object()) return Failure{"arguments must be an object"};
    return (this->*h->second)(args, ctx);
  }

 private:
  // The target of `path` inside the grant's scope, with the Downloads folder open.
  struct Place {
    Fd dir;
    fsr::Target target;
    const char* name() const { return target.name.c_str(); }
  };

  static Place place(const std::string& path, std::optional<int> base_dir, const InvokeContext& ctx) {
    auto r = fsr::resolve(path, base_dir, ctx.paths.downloads.string());
    if (!r.ok()) throw r.failure();
    auto target = std::move(r).value();
    if (!fsr::in_scope(ctx.grant.plugin_scope, target))
      throw Failure{"path not allowed: " + target.path() + " is outside the file-system scope"};
    std::error_code ec;
    // A missing folder is created, and its error is ignored because the open below reports any
    // failure.
    std::filesystem::create_directories(target.folder, ec);
    // Later calls address the entry relative to this descriptor, by name only.
    Fd dir(::open(target.folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (!dir) throw Failure{err("couldn't open the Downloads folder", target.folder)};
    return Place{std::move(dir), std::move(target)};
  }

  static Place entry(const json& args, const char* path_key, const char* base_key, const InvokeContext& ctx) {
    auto p = place(string_arg(args, path_key), base_dir_of(options_of(args), base_key), ctx);
    // Commands on entries can't target the folder itself; mkdir calls place directly, so it can.
    if (p.target.is_folder()) throw Failure{"path not allowed: " + p.target.path() + " is the Downloads folder itself"};
    return p;
  }

  // What is at the entry now, without following a link; nullopt when nothing is.
  static std::optional<struct stat> lookup(const Place& p) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link report itself rather than its target.
    if (::fstatat(p.dir.get(), p.name(), &st, AT_SYMLINK_NOFOLLOW) == 0) return st;
    if (errno == ENOENT) return std::nullopt;
    throw Failure{err("couldn't look up", p.target.path())};
  }

  // A regular file at the entry, opened without following links or blocking on special files.
  static Fd open_regular(const Place& p, int flags, mode_t mode = 0666) {
    // O_NONBLOCK keeps the open of a FIFO from hanging; it is cleared once the file is known to be
    // regular.
    Fd fd(::openat(p.dir.get(), p.name(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd) {
      if (errno == ELOOP) throw Failure{"path not allowed: " + p.target.path() + " is a symbolic link"};
      if (errno == ENOENT) throw Failure{"file not found: " + p.target.path()};
      throw Failure{err("couldn't open", p.target.path())};
    }
    struct stat st {};
    // fstat on the open descriptor checks the very file that was opened.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
      throw Failure{"path not allowed: " + p.target.path() + " is not a regular file"};
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
  }

  // Writes `bytes` to a temporary file in the folder and renames it over the entry. The file is a
  // new one with a new file's mode (the page's mode or 0644, never an execute bit, less the umask):
  // nothing of a file it replaces is kept, so a program in Downloads never stays executable.
  static void replace(const Place& p, std::string_view bytes, std::optional<mode_t> mode) {
    // A missing entry is fine; a link or special file is refused before anything is written.
    if (auto st = lookup(p)) {
      if (S_ISLNK(st->st_mode)) throw Failure{"path not allowed: " + p.target.path() + " is a symbolic link"};
      if (!S_ISREG(st->st_mode)) throw Failure{"path not allowed: " + p.target.path() + " is not a regular file"};
    }
    const auto failed = replace_file(p.dir.get(), p.name(), bytes, ".qw-", ".part", file_mode(mode), std::nullopt);
    if (!failed) return;
    const std::string& path = p.target.path();
    // Any other step counts as a write failure.
    switch (failed->step) {
      case ReplaceError::create: throw Failure{err("couldn't create a temporary file in", p.target.folder, failed->error)};
      case ReplaceError::mode: throw Failure{err("couldn't set the mode of", path, failed->error)};
      case ReplaceError::rename: throw Failure{err("couldn't replace", path, failed->error)};
      default: throw Failure{err("couldn't write", path, failed->error)};
    }
  }

  // The whole content of the regular file at the entry.
  static std::string read_whole(const Place& p) {
    Fd src = open_regular(p, O_RDONLY);
    std::string bytes;
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(src.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Failure{err("couldn't read", p.target.path())};
      if (n == 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  // A new empty file renamed over the entry, open for writing: a hard link or anything else that
  // was there is replaced, never written through.
  static Fd create_new_in_place(const Place& p) {
    if (auto st = lookup(p); st && S_ISLNK(st->st_mode))
      throw Failure{"path not allowed: " + p.target.path() + " is a symbolic link"};
    else if (st && !S_ISREG(st->st_mode))
      throw Failure{"path not allowed: " + p.target.path() + " is not a regular file"};
    // Up to eight random names are tried; only EEXIST moves on to the next.
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::string tmp = ".qw-" + random_suffix() + ".part";
      // O_EXCL with O_NOFOLLOW means the temporary name can never be an existing file or link.
      Fd fd(::openat(p.dir.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode(std::nullopt)));
      if (!fd && errno == EEXIST) continue;
      if (!fd) throw Failure{err("couldn't create a temporary file in", p.target.folder)};
      // After the rename the descriptor refers to the file now at the entry.
      if (::renameat(p.dir.get(), tmp.c_str(), p.dir.get(), p.name()) != 0) {
        // errno is saved because unlinkat may change it.
        const int e = errno;
        ::unlinkat(p.dir.get(), tmp.c_str(), 0);
        throw Failure{err("couldn't create", p.target.path(), e)};
      }
      return fd;
    }
    throw Failure{"couldn't create a temporary file in " + p.target.folder};
  }

  // The mode a file is created with (the umask then applies): the page's, without execute bits, or 0644.
  static mode_t file_mode(std::optional<mode_t> requested) { return requested.value_or(0644) & 0666; }

  static std::optional<mode_t> mode_of(const json& options) {
    auto it = options.find("mode");
    if (it == options.end() || it->is_null()) return std::nullopt;
    const auto m = it->get<std::uint32_t>();
    // E.g. 01000 is refused; 0 is allowed.
    if (m > 0777) throw Failure{"mode must be a permission mode (0 to 0777)"};
    return static_cast<mode_t>(m);
  }

  json write_bytes(const json& args, const InvokeContext& ctx, const std::string& bytes) {
    const auto& o = options_of(args);
    auto p = entry(args, "path", "baseDir", ctx);
    // The defaults are: no append, create when missing, and no createNew requirement.
    const bool append = o.value("append", false);
    const bool create = o.value("create", true);
    const bool create_new = o.value("createNew", false);
    const auto existing = lookup(p);
    // createNew fails on any existing entry, and create false fails when there is none.
    if (create_new && existing) throw Failure{"file already exists: " + p.target.path()};
    if (!create && !create_new && !existing) throw Failure{"file not found: " + p.target.path()};
    // Appending writes the old content and the new bytes to a new file, so a hard link planted at
    // the entry is replaced instead of changing the file it points to.
    replace(p, append && existing ? read_whole(p) + bytes : bytes, mode_of(o));
    return nullptr;
  }

  json write_file(const json& args, const InvokeContext& ctx) {
    if (!args.contains("data")) throw Failure{"missing argument data (the file's bytes)"};
    return write_bytes(args, ctx, bytes_of(args.at("data")));
  }

  json write_text_file(const json& args, const InvokeContext& ctx) {
    if (!args.contains("data") || !args.at("data").is_string()) throw Failure{"missing argument data (the text)"};
    return write_bytes(args, ctx, args.at("data").get<std::string>());
  }

  json copy_file(const json& args, const InvokeContext& ctx) {
    auto from = entry(args, "fromPath", "fromPathBaseDir", ctx);
    auto to = entry(args, "toPath", "toPathBaseDir", ctx);
    // The source is read fully into memory, and the copy gets the default mode, not the source's.
    replace(to, read_whole(from), std::nullopt);
    return nullptr;
  }

  json create(const json& args, const InvokeContext& ctx) {
    auto p = entry(args, "path", "baseDir", ctx);
    Fd fd = create_new_in_place(p);
    // The path is kept only for messages; the answer is the id returned by allocate.
    return handles_.allocate(std::make_shared<Handle>(Handle{std::move(fd), p.target.path()}));
  }

  json write(const json& args, const InvokeContext&) {
    // data is decoded before the handle is fetched and the lock taken.
    const std::string bytes = bytes_of(args.at("data"));
    auto h = handle(args);
    // lock_ serializes writes and ftruncate across all handles.
    std::lock_guard g(lock_);
    write_all(h->fd.get(), bytes, h->path);
    // Answers the number of bytes written, which is all of them.
    return bytes.size();
  }

  json ftruncate(const json& args, const InvokeContext&) {
    const auto len = args.value("len", std::uint64_t{0});
    auto h = handle(args);
    std::lock_guard g(lock_);
    if (::ftruncate(h->fd.get(), static_cast<off_t>(len)) != 0) throw Failure{err("couldn't truncate", h->path)};
    return nullptr;
  }

  json truncate(const json& args, const InvokeContext& ctx) {
    const auto len = args.value("len", std::uint64_t{0});
    auto p = entry(args, "path", "baseDir", ctx);
    std::string bytes = read_whole(p);
    // Shrinking is always allowed, but growing past 1 GiB is refused. E.g. a 10-byte file with len
    // 4 keeps its first 4 bytes, and with len 20 gains 10 zero bytes.
    if (len > bytes.size() && len > kMaxGrowTo) throw Failure{"couldn't truncate " + p.target.path() + ": len is above 1 GiB"};
    bytes.resize(static_cast<std::size_t>(len), '\0');
    replace(p, bytes, std::nullopt);
    return nullptr;
  }

  json mkdir(const json& args, const InvokeContext& ctx) {
    const auto& o = options_of(args);
    const bool recursive = o.value("recursive", false);
    auto p = place(string_arg(args, "path"), base_dir_of(o, "baseDir"), ctx);
    // place created the Downloads folder already, so asking for it succeeds.
    if (p.target.is_folder()) return nullptr;  // opening it created it
    // With no mode the folder gets 0777, less the umask.
    if (::mkdirat(p.dir.get(), p.name(), mode_of(o).value_or(0777)) == 0) return nullptr;
    if (errno == EEXIST && recursive) {
      const auto st = lookup(p);
      // An existing folder is accepted only with recursive; lookup doesn't follow links, so a link
      // to a folder still fails.
      if (st && S_ISDIR(st->st_mode)) return nullptr;
    }
    if (errno == EEXIST) throw Failure{"already exists: " + p.target.path()};
    throw Failure{err("couldn't create the folder", p.target.path())};
  }

  // Whether the folder at the entry holds anything; it is opened without following a link.
  static bool holds_anything(const Place& p) {
    Fd d(::openat(p.dir.get(), p.name(), O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC));
    if (!d) throw Failure{err("couldn't open", p.target.path())};
    DIR* dir = ::fdopendir(d.get());
    if (!dir) throw Failure{err("couldn't list", p.target.path())};
    // fdopendir takes over the descriptor, so Fd must not close it too; closedir does.
    d.release();  // the listing owns it now
    bool any = false;
    while (auto* e = ::readdir(dir)) {
      const std::string_view child = e->d_name;
      // Any entry other than "." and ".." counts.
      if (child != "." && child != "..") {
        any = true;
        break;
      }
    }
    ::closedir(dir);
    return any;
  }

  // The service reaches no deeper than the entries directly in Downloads, so what a folder there
  // holds is never removed or moved.
  static Failure folder_not_empty(const Place& p) {
    return Failure{"path not allowed: " + p.target.path() + " (folders inside Downloads can't be emptied)"};
  }

  // A file, a link (never what it points to) or an empty folder; `recursive` changes nothing.
  json remove(const json& args, const InvokeContext& ctx) {
    auto p = entry(args, "path", "baseDir", ctx);
    const auto st = lookup(p);
    if (!st) throw Failure{"file not found: " + p.target.path()};
    const bool is_dir = S_ISDIR(st->st_mode);
    // A folder is removed with AT_REMOVEDIR, which succeeds only when it is empty.
    if (::unlinkat(p.dir.get(), p.name(), is_dir ? AT_REMOVEDIR : 0) != 0) {
      if (is_dir && (errno == ENOTEMPTY || errno == EEXIST)) throw folder_not_empty(p);
      throw Failure{err("couldn't remove", p.target.path())};
    }
    return nullptr;
  }

  json rename(const json& args, const InvokeContext& ctx) {
    auto from = entry(args, "oldPath", "oldPathBaseDir", ctx);
    auto to = entry(args, "newPath", "newPathBaseDir", ctx);
    const auto st = lookup(from);
    if (!st) throw Failure{"file not found: " + from.target.path()};
    // A non-empty source folder is refused before renaming, so its content never moves.
    if (S_ISDIR(st->st_mode) && holds_anything(from)) throw folder_not_empty(from);
    if (::renameat(from.dir.get(), from.name(), to.dir.get(), to.name()) != 0) {
      // Renaming onto a non-empty folder fails the same way, naming the destination.
      if (errno == ENOTEMPTY || errno == EEXIST) throw folder_not_empty(to);
      throw Failure{err("couldn't rename", from.target.path() + " to " + to.target.path())};
    }
    return nullptr;
  }

  json resource_close(const json& args, const InvokeContext&) {
    return handles_.close(args.at("rid").get<std::uint64_t>());
  }

  struct Handle {
    Fd fd;
    std::string path;
  };

  std::shared_ptr<Handle> handle(const json& args) {
    // A null result means the id is unknown or already closed.
    auto h = handles_.get<Handle>(args.at("rid").get<std::uint64_t>());
    if (!h) throw Failure{"the file handle is closed or unknown"};
    return h;
  }

  std::mutex lock_;  // one write at a time
  Resources handles_;
};

}  // namespace

PluginPtr make_fs() { return std::make_unique<FsPlugin>(); }

}  // namespace desktop::plugins
