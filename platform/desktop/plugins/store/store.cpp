/*
 * Keeps named key-value stores as JSON objects in files under the application's data folder,
 * shared by native callers through StoreHandle and by the page through the "store" plugin's
 * commands. load() reads a file once per process and registers its StoreData in a process-wide map
 * keyed by path, so every handle and resource id of one file works on the same object; entries are
 * never removed. Every change takes the StoreData's mutex and, when auto-save is on, is written at
 * once through write_atomically while that lock is still held. The first load of a store also
 * removes temporary files that earlier killed saves left beside it.
 */
#include "plugins/store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#include "desktop/resources.h"
#include "desktop/replace_file.h"

namespace desktop::plugins {

using nlohmann::json;

namespace detail {

// Shared state of one loaded store: values, defaults and auto_save are read and written only with
// lock held, and path is set once before the data is registered.
struct StoreData {
  std::filesystem::path path;
  mutable std::mutex lock;
  // Always a JSON object: the current entries, with the defaults of the first load filled in.
  json values = json::object();
  // What reset restores; stays an empty object when the first load gave no object of defaults.
  json defaults = json::object();
  bool auto_save = true;
};

}  // namespace detail

namespace {

using detail::StoreData;

// Builds "<what> <path>: <strerror text>"; e defaults to errno as it is at the call, so pass a
// saved code when another call may have changed errno since.
std::string sys_error(const std::string& what, const std::filesystem::path& p, int e = errno) {
  return what + " " + p.string() + ": " + std::strerror(e);
}

// The file's object, or an empty one when there is no file yet.
json read_file(const std::filesystem::path& p) {
  std::error_code ec;
  // symlink_status checks the entry itself, so a link that points nowhere still counts as present;
  // the open below then fails and the load throws instead of starting empty.
  if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec))) return json::object();
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error(sys_error("couldn't read the store file", p));
  // Reads the whole file; an empty file gives empty text, which fails to parse and is refused like
  // any other non-object.
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // With exceptions off, bad syntax gives a discarded value instead of throwing, so one message
  // covers both syntax errors and valid JSON that isn't an object, such as [] or 5.
  json v = json::parse(text, nullptr, false);
  if (v.is_discarded() || !v.is_object())
    throw std::runtime_error("the store file " + p.string() +
                             " is not a JSON object; move it away to start with an empty store");
  return v;
}

void write_atomically(const std::filesystem::path& p, const std::string& text) {
  const auto dir = p.parent_path();
  const std::string name = p.filename().string();
  // replace_file works on the folder through this descriptor; failing to open the folder gets the
  // same message as failing to create a file in it.
  const int dfd = ::open(dir.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  if (dfd < 0) throw std::runtime_error(sys_error("couldn't save the store: can't create a file in", dir));
  // The prefix "." + name + "." and suffix ".tmp" are the parts is_leftover_of matches, and both
  // mode arguments are 0600.
  const auto failed = replace_file(dfd, name.c_str(), text, "." + name + ".", ".tmp", 0600, 0600);
  ::close(dfd);
  // The descriptor is already closed here, so neither throw below leaks it; a failure at the
  // create step names the folder, any later step names the store file.
  if (!failed) return;
  if (failed->step == ReplaceError::create)
    throw std::runtime_error(sys_error("couldn't save the store: can't create a file in", dir, failed->error));
  throw std::runtime_error(sys_error("couldn't save the store", p, failed->error));
}

// Temporary files of the store's own saves are ".<name>.<12 hex digits>.tmp"; a save that was killed
// leaves its file behind. Removed only where the name fits exactly, and never through a link.
bool is_leftover_of(const std::string& file, const std::string& name) {
  const std::string head = "." + name + ".", tail = ".tmp";
  constexpr std::size_t random_part = 12;
  // For name "kept.json", head is ".kept.json." (11 characters) and tail ".tmp" (4), so only
  // 27-character names get past this check.
  if (file.size() != head.size() + random_part + tail.size()) return false;
  if (file.compare(0, head.size(), head) != 0 || file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  // The first character that isn't a lowercase hex digit must be the dot that starts the tail, so
  // all 12 characters in between are 0-9 or a-f; "0123456789AB" fails at the A.
  return file.find_first_not_of("0123456789abcdef", head.size()) == file.size() - tail.size();
}

void remove_leftovers(const std::filesystem::path& p) {
  const std::string name = p.filename().string();
  std::error_code ec;
  // An error opening or stepping through the folder just ends the scan, and failed removals are
  // ignored, so leftovers never make a load fail.
  for (std::filesystem::directory_iterator it(p.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status looks at the entry itself, so links and folders with a matching name stay;
    // only regular files are removed.
    std::error_code each;
    if (is_leftover_of(it->path().filename().string(), name) &&
        it->symlink_status(each).type() == std::filesystem::file_type::regular)
      std::filesystem::remove(it->path(), each);
  }
}

// Caller holds s.lock.
void save_locked(const StoreData& s) {
  std::error_code ec;
  // A missing folder (or one whose existence can't be checked) is created with its parents; only
  // the last folder is set to 0700, and only when created here, so an existing folder keeps its
  // mode.
  if (!std::filesystem::exists(s.path.parent_path(), ec)) {
    std::filesystem::create_directories(s.path.parent_path(), ec);
    if (ec) throw std::runtime_error("couldn't create the folder " + s.path.parent_path().string() + ": " + ec.message());
    ::chmod(s.path.parent_path().c_str(), 0700);
  }
  // On failure the in-memory values stay as they are, so a caller's change remains visible while
  // the file still holds the earlier content.
  write_atomically(s.path, s.values.dump());
}

// Called after every change with s.lock held; with auto_save off, changes stay in memory until a
// save, or are dropped by a reload.
void changed_locked(const StoreData& s) {
  if (s.auto_save) save_locked(s);
}

// Every store of the process, by file.
std::mutex g_registry_lock;
// Entries are never erased, so a store keeps its values, defaults and auto-save choice for the
// rest of the process; the key is the full file path, so two data folders give two separate stores
// of one name.
std::map<std::filesystem::path, std::shared_ptr<StoreData>> g_registry;

// Only looks in the registry and never reads a file; null when nothing has loaded that path.
std::shared_ptr<StoreData> find_loaded(const std::filesystem::path& p) {
  std::lock_guard g(g_registry_lock);
  auto it = g_registry.find(p);
  return it == g_registry.end() ? nullptr : it->second;
}

std::filesystem::path store_path(const AppPaths& paths, const std::string& name) {
  // The name is checked first, so a bad name throws std::invalid_argument even when the data
  // folder is unknown.
  if (auto why = check_store_name(name); !why.empty()) throw std::invalid_argument(why);
  if (paths.app_data.empty()) throw std::runtime_error("the application's data folder is not known");
  return paths.app_data / name;
}

// Loads the store on first use; `defaults` fill keys the file lacks (first load only).
std::shared_ptr<StoreData> load(const AppPaths& paths, const std::string& name, const json* defaults,
                                std::optional<bool> auto_save) {
  const auto p = store_path(paths, name);
  // The registry lock is held across the file read so two first loads of one path can't build two
  // StoreData; a read that throws registers nothing, and a later load tries again.
  std::lock_guard g(g_registry_lock);
  // An already loaded store comes back as it is; defaults and auto_save passed now are ignored.
  if (auto it = g_registry.find(p); it != g_registry.end()) return it->second;
  auto s = std::make_shared<StoreData>();
  s->path = p;
  s->values = read_file(p);
  // Not loaded before in this process, and no other process holds the data folder: no save of this
  // store is under way, so every temporary file of its name was left by an earlier run.
  remove_leftovers(p);
  // Keys already in the file keep the file's value, and the filled-in defaults aren't saved here.
  // Example: file {"a":5} with defaults {"a":1,"b":2} gives values {"a":5,"b":2}.
  if (defaults && defaults->is_object()) {
    s->defaults = *defaults;
    for (const auto& [k, v] : defaults->items())
      if (!s->values.contains(k)) s->values[k] = v;
  }
  // Without an explicit choice, auto-save stays on.
  if (auto_save) s->auto_save = *auto_save;
  g_registry.emplace(p, s);
  return s;
}

}  // namespace

std::string check_store_name(std::string_view name) {
  auto bad = [&](std::string_view why) {
    std::string shown;
    // Bytes below 0x20 are shown as ?, so a name holding a newline or NUL still prints on one
    // line.
    for (char c : name) shown += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    return "store name not allowed: \"" + shown + "\" (" + std::string(why) + "; use a plain file name such as settings.json)";
  };
  if (name.empty()) return bad("it is empty");
  // Leaves room for the temporary name built from it, which adds 18 characters: two dots, 12 hex
  // digits and ".tmp".
  if (name.size() > NAME_MAX - 32) return bad("it is too long");
  // Also rules out "." and "..".
  if (name.front() == '.') return bad("it starts with a dot");
  for (char c : name) {
    // Both slash kinds are refused so the name can't reach another folder; an embedded NUL is
    // caught by the next check as a control character.
    if (c == '/' || c == '\\') return bad("it contains a folder separator");
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return bad("it contains a control character");
  }
  return {};
}

// Returns a copy taken under the lock, so later writes don't change what the caller holds.
std::optional<json> StoreHandle::get(std::string_view key) const {
  std::lock_guard g(data_->lock);
  auto it = data_->values.find(key);
  if (it == data_->values.end()) return std::nullopt;
  return *it;
}

bool StoreHandle::has(std::string_view key) const {
  std::lock_guard g(data_->lock);
  return data_->values.contains(key);
}

// If the save throws, the new value stays in memory and the exception reaches the caller.
void StoreHandle::set(const std::string& key, json value) {
  std::lock_guard g(data_->lock);
  data_->values[key] = std::move(value);
  changed_locked(*data_);
}

// An absent key returns false without saving.
bool StoreHandle::erase(std::string_view key) {
  std::lock_guard g(data_->lock);
  auto it = data_->values.find(key);
  if (it == data_->values.end()) return false;
  data_->values.erase(it);
  changed_locked(*data_);
  return true;
}

void StoreHandle::clear() {
  std::lock_guard g(data_->lock);
  // Empties the store rather than restoring defaults; the page's reset command restores them.
  data_->values = json::object();
  changed_locked(*data_);
}

std::vector<std::string> StoreHandle::keys() const {
  std::lock_guard g(data_->lock);
  std::vector<std::string> out;
  // nlohmann::json objects keep keys sorted, so keys come back in sorted order.
  for (const auto& [k, v] : data_->values.items()) out.push_back(k);
  return out;
}

json StoreHandle::values() const {
  std::lock_guard g(data_->lock);
  return data_->values;
}

// Writes even with auto-save on and even when nothing changed.
void StoreHandle::save() {
  std::lock_guard g(data_->lock);
  save_locked(*data_);
}

void StoreHandle::reload() {
  std::lock_guard g(data_->lock);
  // Unsaved changes are dropped and defaults are not filled in again; when the read throws, values
  // keep their old content.
  data_->values = read_file(data_->path);
}

const std::filesystem::path& StoreHandle::file() const { return data_->path; }

StoreHandle open_store(const AppPaths& paths, const std::string& name) {
  // A store first loaded here auto-saves and has no defaults, and a later page load with options
  // can't change that.
  return StoreHandle(load(paths, name, nullptr, std::nullopt));
}

namespace {

class StorePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "store"; }

  std::optional<CommandResult> invoke(std::string_view command, const json& args, const InvokeContext& ctx) override {
    if (!args.is_object()) return Failure{"arguments must be an object"};
    try {
      // These three don't take a loaded store's rid, so they run before the rid lookup.
      if (command == "load") return load_cmd(args, ctx);
      if (command == "get_store") return get_store(args, ctx);
      if (command == "resource_close") return close(args);
      using Op = json (*)(StoreData&, const json&);
      // Built once on first use; each op runs with the store's lock held and checks its own
      // arguments.
      static const std::map<std::string_view, Op> ops = {
          {"set", &op_set},       {"get", &op_get},         {"has", &op_has},       {"delete", &op_delete},
          {"clear", &op_clear},   {"reset", &op_reset},     {"keys", &op_keys},     {"values", &op_values},
          {"entries", &op_entries}, {"length", &op_length}, {"reload", &op_reload}, {"save", &op_save}};
      const auto op = ops.find(command);
      // An unknown command gives no result rather than a Failure.
      if (op == ops.end()) return std::nullopt;
      // The rid is resolved before the store's lock is taken.
      auto s = store_of(args);
      std::lock_guard g(s->lock);
      return op->second(*s, args);
    } catch (const std::runtime_error& e) {
      return Failure{e.what()};  // a store file that can't be read or saved, as the store says it
    } catch (const std::logic_error& e) {
      return Failure{e.what()};  // a store name that can't be used
    }
  }

 private:
  static const std::string& key_of(const json& args) {
    auto it = args.find("key");
    if (it == args.end() || !it->is_string()) throw Failure{"missing argument key (a text)"};
    // A reference into args, valid as long as args is.
    return it->get_ref<const std::string&>();
  }
  static std::string name_of(const json& args) {
    auto it = args.find("path");
    if (it == args.end() || !it->is_string()) throw Failure{"missing argument path (the store's name)"};
    return it->get<std::string>();
  }

  static json op_set(StoreData& s, const json& a) {
    // A missing value stores null.
    s.values[key_of(a)] = a.value("value", json());
    changed_locked(s);
    return nullptr;
  }
  static json op_get(StoreData& s, const json& a) {
    auto it = s.values.find(key_of(a));
    if (it == s.values.end()) return {{"exists", false}, {"value", nullptr}};
    return {{"exists", true}, {"value", *it}};
  }
  static json op_has(StoreData& s, const json& a) { return s.values.contains(key_of(a)); }
  static json op_delete(StoreData& s, const json& a) {
    // Erasing by key returns how many entries went, 0 or 1, so an absent key neither saves nor
    // fails.
    const bool had = s.values.erase(key_of(a)) > 0;
    if (had) changed_locked(s);
    return had;
  }
  static json op_clear(StoreData& s, const json&) {
    s.values = json::object();
    changed_locked(s);
    return nullptr;
  }
  static json op_reset(StoreData& s, const json&) {
    // Restores the defaults kept from the first load, or an empty object when there were none.
    s.values = s.defaults;
    changed_locked(s);
    return nullptr;
  }
  static json op_keys(StoreData& s, const json&) {
    json out = json::array();
    for (const auto& [k, v] : s.values.items()) out.push_back(k);
    return out;
  }
  static json op_values(StoreData& s, const json&) {
    json out = json::array();
    for (const auto& [k, v] : s.values.items()) out.push_back(v);
    return out;
  }
  static json op_entries(StoreData& s, const json&) {
    json out = json::array();
    for (const auto& [k, v] : s.values.items()) out.push_back(json::array({k, v}));
    return out;
  }
  static json op_length(StoreData& s, const json&) { return s.values.size(); }
  static json op_reload(StoreData& s, const json&) {
    // Like StoreHandle::reload: unsaved changes dropped, defaults not filled in again.
    s.values = read_file(s.path);
    return nullptr;
  }
  static json op_save(StoreData& s, const json&) {
    save_locked(s);
    return nullptr;
  }

  json load_cmd(const json& args, const InvokeContext& ctx) {
    // Options that are absent or not an object count as none.
    const auto& o = args.contains("options") && args["options"].is_object() ? args["options"] : json::object();
    std::optional<bool> auto_save;
    if (auto it = o.find("autoSave"); it != o.end() && !it->is_null())
      auto_save = it->is_boolean() ? it->get<bool>() : it->is_number();
    // Points into options; load uses it only when this is the store's first load.
    const json* defaults = o.contains("defaults") ? &o["defaults"] : nullptr;
    auto s = load(ctx.paths, name_of(args), defaults, auto_save);
    // Holding lock_ makes the find and the allocate one step, so two loads at once can't create
    // two ids.
    std::lock_guard g(lock_);  // one id per loaded store
    if (auto rid = resources_.find(s)) return rid;
    return resources_.allocate(s);
  }

  json get_store(const json& args, const InvokeContext& ctx) {
    auto s = find_loaded(store_path(ctx.paths, name_of(args)));
    // A store that isn't loaded, or was loaded only by native code and has no id here, gives null;
    // a lookup result of 0 counts as no id.
    if (auto rid = s ? resources_.find(s) : 0) return rid;
    return nullptr;
  }

  json close(const json& args) { return resources_.close(args.at("rid").get<std::uint64_t>()); }

  std::shared_ptr<StoreData> store_of(const json& args) {
    auto it = args.find("rid");
    // The rid must be an unsigned JSON number; a negative or fractional id counts as missing.
    if (it == args.end() || !it->is_number_unsigned()) throw Failure{"missing argument rid (a loaded store)"};
    auto s = resources_.get<StoreData>(it->get<std::uint64_t>());
    if (!s) throw Failure{"the store is closed or was never loaded; load it first"};
    return s;
  }

  // Held while load_cmd looks up and allocates an id.
  std::mutex lock_;
  Resources resources_;
};

}  // namespace

PluginPtr make_store() { return std::make_unique<StorePlugin>(); }

}  // namespace desktop::plugins
