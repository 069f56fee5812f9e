/*
 * Bridges the page's authentication to a key-value store: invoke answers three commands from the
 * stored state, and on_event keeps each announced client for the next start. The store is opened
 * lazily under a mutex, and only once a non-empty app_data path has been remembered, either from
 * setup or from any command's context. Until then store() throws. A command turns that into a
 * Failure, while an event only logs it. Store errors take the same two routes.
 */
#include "clerk.h"

#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "desktop/app.h"
#include "plugins/store/store.h"

namespace desktop::plugins {

namespace {

using nlohmann::json;

constexpr const char* kClientKey = "client";
constexpr const char* kHeaderKey = "authorization";

// The sync account's credentials live in the user's unsafe metadata; the start state has no use
// for them, so they never reach the file.
void drop_unsafe_metadata(json& v) {
  // Recurses through objects and arrays, so the key goes at any depth: a user's, a signUp
  // object's, or the client's own. Scalars are left as they are.
  if (v.is_object()) {
    v.erase("unsafeMetadata");
    for (auto& [key, member] : v.items()) drop_unsafe_metadata(member);
  } else if (v.is_array()) {
    for (auto& member : v) drop_unsafe_metadata(member);
  }
}

// Every value type not listed, including each number kind, falls to "a number", e.g. 42 or 1.5.
const char* kind_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a text";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    default: return "a number";
  }
}

class ClerkPlugin final : public Plugin {
 public:
  ClerkPlugin(std::string publishable_key, std::string store_name)
      : key_(std::move(publishable_key)), store_name_(std::move(store_name)) {}

  std::string_view name() const override { return "clerk"; }

  void setup(App& app) override { remember(app.paths()); }

  // Any other command returns nullopt, leaving it unclaimed, as the test of "unknown_command"
  // expects.
  std::optional<CommandResult> invoke(std::string_view command, const json& args, const InvokeContext& ctx) override {
    if (command != "initialize" && command != "get_client_authorization_header" &&
        command != "set_client_authorization_header")
      return std::nullopt;
    // Each call offers its paths, so a plug-in whose setup saw an empty app_data can still reach
    // the store once a command carries one.
    remember(ctx.paths);
    try {
      if (command == "initialize") return json{{"publishableKey", key_}, {"client", stored_client()}};
      if (command == "get_client_authorization_header") {
        auto header = store().get(kHeaderKey);
        // A missing entry and a stored non-text value both answer null.
        return header && header->is_string() ? *header : json(nullptr);
      }
      return set_header(args);
    } catch (const std::exception& e) {
      return Failure{std::string("The sign-in state could not be read or saved: ") + e.what()};
    }
  }

  void on_event(std::string_view event, const json& announcement) override {
    if (event != kClerkAuthStateEvent) return;
    if (!announcement.is_object() || !announcement.contains("payload")) return;
    const json& payload = announcement["payload"];
    if (!payload.is_object() || !payload.contains(kClientKey)) return;
    json client = payload[kClientKey];
    // A null client is kept as null, so the next initialize answers client null (signed out). A
    // text or list client is ignored.
    if (!client.is_object() && !client.is_null()) return;
    drop_unsafe_metadata(client);
    try {
      auto s = store();
      // Skips the write when the stored client already equals the cleaned one, so identical
      // announcements leave the store untouched.
      if (s.get(kClientKey) != client) s.set(kClientKey, std::move(client));
    } catch (const std::exception& e) {
      std::cerr << "clerk: couldn't keep the sign-in state for the next start: " << e.what() << "\n";
    }
  }

 private:
  CommandResult set_header(const json& args) {
    if (!args.is_object() || !args.contains("header"))
      return Failure{"set_client_authorization_header needs the argument { header: <text, or null to clear> }"};
    const json& header = args["header"];
    // An empty text clears the header exactly as null does; the test's "" step then reads back
    // null.
    if (header.is_null() || (header.is_string() && header.get_ref<const std::string&>().empty())) {
      store().erase(kHeaderKey);
    } else if (header.is_string()) {
      store().set(kHeaderKey, header);
    } else {
      return Failure{std::string("set_client_authorization_header: header must be a text or null, not ") +
                     kind_of(header)};
    }
    return json(nullptr);
  }

  json stored_client() {
    auto client = store().get(kClientKey);
    // After a null client was stored, the stored value is not an object and initialize answers
    // null.
    return client && client->is_object() ? *client : json(nullptr);
  }

  void remember(const AppPaths& paths) {
    std::lock_guard g(lock_);
    // Only the first non-empty paths are kept; later, different paths change nothing.
    if (!paths_ && !paths.app_data.empty()) paths_ = paths;
  }

  // The store is opened once and cached. A failed open leaves store_ empty, so the next call tries
  // again; the unreadable-file test relies on that.
  StoreHandle store() {
    std::lock_guard g(lock_);
    if (!store_) {
      if (!paths_) throw std::runtime_error("the application's data folder is not known yet");
      store_ = open_store(*paths_, store_name_);
    }
    return *store_;
  }

  const std::string key_;
  const std::string store_name_;
  std::mutex lock_;
  std::optional<AppPaths> paths_;
  std::optional<StoreHandle> store_;
};

}  // namespace

PluginPtr make_clerk(std::string publishable_key, std::string store_name) {
  // Refuses any name check_store_name explains, e.g. "", "../clerk-store", "a/b" or ".hidden".
  if (auto why = check_store_name(store_name); !why.empty()) throw std::invalid_argument(why);
  return std::make_unique<ClerkPlugin>(std::move(publishable_key), std::move(store_name));
}

}  // namespace desktop::plugins
