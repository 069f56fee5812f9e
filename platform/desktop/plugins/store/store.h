// Key-value store plug-in ("store"): named stores as JSON files under the application's data folder
// (mode 0600, written atomically), for the page and for native code.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/plugin.h"

namespace desktop::plugins {

PluginPtr make_store();

namespace detail {
struct StoreData;
}

// A loaded store. Every handle of one store (native code and the page alike) sees the same values;
// the store stays loaded for the life of the process. Thread-safe.
class StoreHandle {
 public:
  std::optional<nlohmann::json> get(std::string_view key) const;
  bool has(std::string_view key) const;
  // Changes are saved at once when the store saves automatically (the default), else on save().
  void set(const std::string& key, nlohmann::json value);
  bool erase(std::string_view key);
  void clear();
  std::vector<std::string> keys() const;
  nlohmann::json values() const;  // a JSON object of every entry

  // Writes the file atomically (temporary file, fsync, rename); throws std::runtime_error.
  void save();
  // Reads the file again, dropping unsaved changes; throws std::runtime_error.
  void reload();
  const std::filesystem::path& file() const;

  explicit StoreHandle(std::shared_ptr<detail::StoreData> data) : data_(std::move(data)) {}
  const std::shared_ptr<detail::StoreData>& data() const { return data_; }

 private:
  std::shared_ptr<detail::StoreData> data_;
};

// Opens the store `name` (a plain file name) under paths.app_data, loading its file on first use.
// Throws std::invalid_argument for a bad name and std::runtime_error when the file can't be read or
// is not a JSON object (the file is left as it is).
StoreHandle open_store(const AppPaths& paths, const std::string& name);

// Empty when `name` is a plain file name, else the reason.
std::string check_store_name(std::string_view name);

}  // namespace desktop::plugins
