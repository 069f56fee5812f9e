// The eleven plug-ins in their fixed order. A plug-in whose implementation is not in the tree yet
// is registered as a placeholder of the same name that knows no command.
#include "plugins.h"

#include <mutex>

#include "qw_settings.h"

#if defined(QW_HAVE_PLUGIN_SINGLE_INSTANCE) && __has_include("single-instance.h")
#include "single-instance.h"
#define QW_REAL_SINGLE_INSTANCE 1
#endif
#if defined(QW_HAVE_PLUGIN_FS)
#define QW_REAL_FS 1
namespace desktop::plugins {
desktop::PluginPtr make_fs();
}
#endif
#if defined(QW_HAVE_PLUGIN_GLOBAL_SHORTCUT) && __has_include("global-shortcut.h")
#include "global-shortcut.h"
#define QW_REAL_GLOBAL_SHORTCUT 1
#endif
#if defined(QW_HAVE_PLUGIN_OPENER) && __has_include("opener.h")
#include "opener.h"
#define QW_REAL_OPENER 1
#endif
#if defined(QW_HAVE_PLUGIN_PROCESS) && __has_include("process.h")
#include "process.h"
#define QW_REAL_PROCESS 1
#endif
#if defined(QW_HAVE_PLUGIN_DEEP_LINK) && __has_include("deep-link.h")
#include "deep-link.h"
#define QW_REAL_DEEP_LINK 1
#endif
#if defined(QW_HAVE_PLUGIN_STORE)
#define QW_REAL_STORE 1
namespace desktop::plugins {
desktop::PluginPtr make_store();
}
#endif
#if defined(QW_HAVE_PLUGIN_HTTP)
#define QW_REAL_HTTP 1
namespace desktop::plugins {
desktop::PluginPtr make_http();
}
#endif
#if defined(QW_HAVE_PLUGIN_CLERK) && __has_include("clerk.h")
#include "clerk.h"
#define QW_REAL_CLERK 1
#endif
#if defined(QW_HAVE_PLUGIN_UPDATER) && __has_include("updater.h")
#include "updater.h"
#define QW_REAL_UPDATER 1
#endif
#if defined(QW_HAVE_PLUGIN_OS)
#define QW_REAL_OS 1
namespace desktop::plugins {
desktop::PluginPtr make_os();
}
#endif

namespace quendelworth_notes_lib {

namespace {

class Placeholder final : public desktop::Plugin {
 public:
  explicit Placeholder(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  std::optional<desktop::CommandResult> invoke(std::string_view, const nlohmann::json&,
                                               const desktop::InvokeContext&) override {
    return std::nullopt;
  }

 private:
  std::string name_;
};

[[maybe_unused]] desktop::PluginPtr placeholder(const char* name) { return std::make_unique<Placeholder>(name); }

// The authentication bridge, with the least behaviour the page needs now: it hands the page the
// publishable key and keeps the client's authorization header for this run. Keeping the client
// state in the key-value store "clerk-store" comes with the local cloud.
class [[maybe_unused]] Clerk final : public desktop::Plugin {
 public:
  Clerk(std::string publishable_key, std::string store) : key_(std::move(publishable_key)), store_(std::move(store)) {}
  std::string_view name() const override { return "clerk"; }
  std::optional<desktop::CommandResult> invoke(std::string_view command, const nlohmann::json& args,
                                               const desktop::InvokeContext&) override {
    std::lock_guard lock(mutex_);
    if (command == "initialize") {
      return desktop::CommandResult{nlohmann::json{{"publishableKey", key_}, {"client", nullptr}}};
    }
    if (command == "get_client_authorization_header") {
      return desktop::CommandResult{header_ ? nlohmann::json(*header_) : nlohmann::json(nullptr)};
    }
    if (command == "set_client_authorization_header") {
      const auto& h = args.is_object() ? args.value("header", nlohmann::json()) : nlohmann::json();
      if (h.is_null()) {
        header_.reset();
      } else if (h.is_string()) {
        header_ = h.get<std::string>();
      } else {
        return desktop::CommandResult{desktop::Failure{"header must be a string or null"}};
      }
      return desktop::CommandResult{nlohmann::json(nullptr)};
    }
    return std::nullopt;
  }

 private:
  std::string key_;
  std::string store_;
  std::mutex mutex_;
  std::optional<std::string> header_;
};

}  // namespace

std::vector<desktop::PluginPtr> make_plugins(const nlohmann::json& deep_link_settings,
                                             const nlohmann::json& updater_settings,
                                             std::function<void(std::vector<std::string>, std::string)> on_second) {
  std::vector<desktop::PluginPtr> out;
#ifdef QW_REAL_SINGLE_INSTANCE
  out.push_back(desktop::plugins::make_single_instance(std::move(on_second)));
#else
  (void)on_second;
  out.push_back(placeholder("single-instance"));
#endif
#ifdef QW_REAL_FS
  out.push_back(desktop::plugins::make_fs());
#else
  out.push_back(placeholder("fs"));
#endif
#ifdef QW_REAL_UPDATER
  desktop::plugins::UpdaterOptions updater_options;
  updater_options.settings = updater_settings;
  out.push_back(desktop::plugins::make_updater(std::move(updater_options)));
#else
  (void)updater_settings;
  out.push_back(placeholder("updater"));
#endif
#ifdef QW_REAL_GLOBAL_SHORTCUT
  out.push_back(desktop::plugins::make_global_shortcut());
#else
  out.push_back(placeholder("global-shortcut"));
#endif
#ifdef QW_REAL_OPENER
  out.push_back(desktop::plugins::make_opener());
#else
  out.push_back(placeholder("opener"));
#endif
#ifdef QW_REAL_PROCESS
  out.push_back(desktop::plugins::make_process());
#else
  out.push_back(placeholder("process"));
#endif
#ifdef QW_REAL_DEEP_LINK
  out.push_back(desktop::plugins::make_deep_link(deep_link_settings));
#else
  (void)deep_link_settings;
  out.push_back(placeholder("deep-link"));
#endif
#ifdef QW_REAL_STORE
  out.push_back(desktop::plugins::make_store());
#else
  out.push_back(placeholder("store"));
#endif
#ifdef QW_REAL_HTTP
  out.push_back(desktop::plugins::make_http());
#else
  out.push_back(placeholder("http"));
#endif
#ifdef QW_REAL_OS
  out.push_back(desktop::plugins::make_os());
#else
  out.push_back(placeholder("os"));
#endif
#ifdef QW_REAL_CLERK
  out.push_back(desktop::plugins::make_clerk(settings::kClerkPublishableKey, "clerk-store"));
#else
  out.push_back(std::make_unique<Clerk>(settings::kClerkPublishableKey, "clerk-store"));
#endif
  return out;
}

}  // namespace quendelworth_notes_lib
