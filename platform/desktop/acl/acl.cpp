/*
 * Turns the JSON capability list into lookup tables and answers whether one command call is
 * admitted. from_json reads one shared "entry" (window and webview patterns plus an origin), then
 * expands every grant set and the optional "denied" section into lists of entries keyed
 * "plugin:<plugin>|<command>". Each entry copies that shared base, so entries differ only in their
 * command scope number. It also loads numbered command scopes and named plugin scopes. check lets
 * every non-plugin command through, refuses plugin commands that a denied entry matches or no
 * allowed entry matches, and otherwise returns the scopes of the matching entries and the plugin's
 * scope.
 */
#include <stdexcept>

#include "acl/capability_list.h"
#include "desktop/acl.h"

namespace desktop::acl {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Every refusal reason (denied, unlisted, or no matching entry) gives this same text, and the
// tests compare it exactly.
Failure refusal(std::string_view full_name) {
  return Failure{"Command " + std::string(full_name) + " not allowed by ACL"};
}

std::vector<Glob> globs(const nlohmann::json& patterns) {
  std::vector<Glob> out;
  // Each pattern must be a JSON string; anything else throws a JSON exception, which from_json
  // rewraps. The globs get default options, so no separator.
  for (const auto& p : patterns) out.emplace_back(p.get<std::string>());
  return out;
}

GrantEntry make_entry(const nlohmann::json& base, const nlohmann::json& item) {
  GrantEntry e;
  e.windows = globs(base.at("windows"));
  e.webviews = globs(base.at("webviews"));
  const auto& origin = base.at("origin");
  // The origin is either the string "local" or an object with "remote" URL patterns. Anything else
  // throws std::runtime_error. That is not a JSON exception, so it passes through from_json's
  // catch unchanged.
  if (origin.is_string() && origin == "local") {
    e.local = true;
  } else if (origin.is_object() && origin.contains("remote")) {
    e.local = false;
    e.remote = globs(origin.at("remote"));
  } else {
    throw std::runtime_error("capability list: unknown origin " + origin.dump());
  }
  // Only object items can carry a scope; a plain string item yields an entry with no command
  // scope.
  if (item.is_object() && item.contains("scope")) e.scope = item.at("scope").get<std::uint64_t>();
  return e;
}

Scope make_scope(const nlohmann::json& s) {
  Scope out;
  // A missing "allow" or "deny" gives an empty list; the elements are kept as raw JSON for the
  // plug-in to read.
  for (const auto& v : s.value("allow", nlohmann::json::array())) out.allow.push_back(v);
  for (const auto& v : s.value("deny", nlohmann::json::array())) out.deny.push_back(v);
  return out;
}

void add_grants(std::unordered_map<std::string, std::vector<GrantEntry>>& table, const nlohmann::json& base,
                const nlohmann::json& grants) {
  for (const auto& [plugin, commands] : grants.items()) {
    for (const auto& item : commands) {
      // An item is either the command name itself or an object with a "command" field, e.g. {"p":
      // ["a", "b"]} yields keys "plugin:p|a" and "plugin:p|b".
      const std::string command = item.is_string() ? item.get<std::string>() : item.at("command").get<std::string>();
      // The same command in several grant sets, or twice in one, appends another entry under the
      // same key instead of replacing it.
      table[std::string(kPluginPrefix) + plugin + "|" + command].push_back(make_entry(base, item));
    }
  }
}

bool any_match(const std::vector<Glob>& patterns, std::string_view text) {
  for (const auto& g : patterns)
    if (g.matches(text)) return true;
  return false;
}

bool entry_matches(const GrantEntry& e, const Call& call) {
  // The label side passes if either the window or the webview label matches one of its patterns.
  const bool label = any_match(e.windows, call.window_label) || any_match(e.webviews, call.webview_label);
  // A local entry admits only local calls; a remote entry admits only non-local calls whose page
  // URL matches a remote pattern.
  const bool origin = e.local ? call.local_origin : (!call.local_origin && any_match(e.remote, call.page_url));
  return label && origin;
}

}  // namespace

CommandKey split_command(std::string_view full_name) {
  CommandKey key;
  // Without the "plugin:" prefix the whole name is the command and the plugin name stays empty.
  if (full_name.substr(0, kPluginPrefix.size()) != kPluginPrefix) {
    key.command = std::string(full_name);
    return key;
  }
  key.is_plugin = true;
  const std::string_view rest = full_name.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  // The split is at the first '|', so "plugin:a|b|c" gives plugin "a" and command "b|c". With no
  // bar, as in "plugin:fs", the command stays empty.
  key.plugin = std::string(rest.substr(0, bar));
  if (bar != std::string_view::npos) key.command = std::string(rest.substr(bar + 1));
  return key;
}

std::shared_ptr<const CapabilityList> CapabilityList::from_json(const nlohmann::json& list) {
  // Built with new because the constructor is private, which make_shared could not reach.
  std::shared_ptr<CapabilityList> out(new CapabilityList());
  try {
    const auto& base = list.at("entry");
    // "entry", "grant_sets", "command_scopes" and "plugin_scopes" are required (at() throws when
    // one is missing); "denied" and "manifests" may be absent.
    for (const auto& set : list.at("grant_sets")) add_grants(out->allowed_, base, set.at("grants"));
    add_grants(out->denied_, base, list.value("denied", nlohmann::json::object()));
    for (const auto& [number, scope] : list.at("command_scopes").items())
      out->command_scopes_[std::stoull(number)] = make_scope(scope);
    for (const auto& [plugin, scope] : list.at("plugin_scopes").items()) out->plugin_scopes_[plugin] = make_scope(scope);
    out->manifests_ = list.value("manifests", nlohmann::json::object());
    // This check makes sure every scope number on an allowed entry names a loaded command scope,
    // so the at() in check cannot throw. Denied entries are not checked, and check never reads
    // their scopes.
    for (const auto& [key, entries] : out->allowed_)
      for (const auto& e : entries)
        if (e.scope && !out->command_scopes_.count(*e.scope))
          throw std::runtime_error(key + " names the missing command scope " + std::to_string(*e.scope));
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("capability list is malformed: ") + e.what());
  }
  return out;
}

std::shared_ptr<const CapabilityList> CapabilityList::compiled_in() {
  return from_json(nlohmann::json::parse(compiled_in_list_text()));
}

Decision CapabilityList::check(const Call& call) const {
  const CommandKey key = split_command(call.command);
  // Application commands need no grant and get an empty Grant with no scopes.
  if (!key.is_plugin) return Grant{};

  std::vector<std::uint64_t> scopes;
  {
    std::lock_guard guard(lock_);
    const std::string name(call.command);
    // Denial is checked first and wins: a matching denied entry refuses the call even when an
    // allowed entry would also match.
    if (auto d = denied_.find(name); d != denied_.end())
      for (const auto& e : d->second)
        if (entry_matches(e, call)) return refusal(call.command);
    const auto a = allowed_.find(name);
    if (a == allowed_.end()) return refusal(call.command);
    bool any = false;
    // Every matching entry adds its scope number, so two matching entries with scopes give two
    // command scopes.
    for (const auto& e : a->second) {
      if (!entry_matches(e, call)) continue;
      any = true;
      if (e.scope) scopes.push_back(*e.scope);
    }
    if (!any) return refusal(call.command);
  }

  Grant grant;
  for (auto n : scopes) grant.command_scopes.push_back(command_scopes_.at(n));
  // The plugin scope depends only on the plugin name; a plugin without one gets a default, empty
  // Scope.
  if (auto p = plugin_scopes_.find(key.plugin); p != plugin_scopes_.end()) grant.plugin_scope = p->second;
  return grant;
}

std::shared_ptr<const Admission> build_admission() { return CapabilityList::compiled_in(); }

}  // namespace desktop::acl
