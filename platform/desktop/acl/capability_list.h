// The capability list as tables, and the admission check over them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "acl/glob.h"
#include "desktop/acl.h"

namespace desktop::acl {

// One admission of one command.
struct GrantEntry {
  std::optional<std::uint64_t> scope;  // command scope number
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
  bool local = true;                   // local: the app's own pages; otherwise `remote` URL patterns
  std::vector<Glob> remote;
};

class CapabilityList final : public Admission {
 public:
  // Builds the tables from the list's JSON form; throws std::runtime_error on a malformed list.
  static std::shared_ptr<const CapabilityList> from_json(const nlohmann::json& list);
  // The list compiled into the program.
  static std::shared_ptr<const CapabilityList> compiled_in();

  Decision check(const Call& call) const override;

  const std::unordered_map<std::string, std::vector<GrantEntry>>& allowed() const { return allowed_; }
  const std::unordered_map<std::string, std::vector<GrantEntry>>& denied() const { return denied_; }
  const std::map<std::uint64_t, Scope>& command_scopes() const { return command_scopes_; }
  const std::map<std::string, Scope>& plugin_scopes() const { return plugin_scopes_; }
  // Kept as data; admission never consults them.
  const nlohmann::json& manifests() const { return manifests_; }

 private:
  CapabilityList() = default;

  std::unordered_map<std::string, std::vector<GrantEntry>> allowed_;
  std::unordered_map<std::string, std::vector<GrantEntry>> denied_;
  std::map<std::uint64_t, Scope> command_scopes_;
  std::map<std::string, Scope> plugin_scopes_;
  nlohmann::json manifests_;
  mutable std::mutex lock_;
};

// The text of the compiled-in list (JSON).
std::string_view compiled_in_list_text();

}  // namespace desktop::acl
