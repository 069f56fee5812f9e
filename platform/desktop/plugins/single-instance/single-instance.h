// One running instance per data folder, over a Unix socket in the user's runtime folder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/plugin.h"

namespace desktop::plugins {

using SecondInstanceCallback = std::function<void(std::vector<std::string> argv, std::string cwd)>;

// The identifier the socket is named after when none is given.
std::string_view default_app_identifier();

// Built before GTK starts. The instance is the one of this data folder (data_folder(identifier)):
// launches with another HOME or XDG_DATA_HOME run beside it. When another instance answers, hands it this process's argv and
// working directory, waits for its acknowledgement and exits the process with code 0.
// Otherwise (none runs, or the one there is stopped or gives no answer within 5 s) this process
// becomes the instance and calls on_second_instance (on a listener thread) for every later
// launch, answering the launch once the callback has returned.
PluginPtr make_single_instance(SecondInstanceCallback on_second_instance);
PluginPtr make_single_instance(SecondInstanceCallback on_second_instance, std::string identifier);

// Closes the listener and removes the socket, so a new process can become the instance
// (used before re-executing). Safe to call when this process holds no socket.
void single_instance_release();

namespace single_instance {

// The folder holding the socket: $XDG_RUNTIME_DIR, else a private 0700 folder under /tmp.
// Throws std::runtime_error with a readable text when no safe folder is available.
std::filesystem::path runtime_folder();

// The application's data folder: $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>
// (the folder the application keeps its data in).
std::filesystem::path data_folder(std::string_view identifier);

// The name of the socket and lock of the instance of this data folder: the identifier and a hash of
// the folder's real path (a folder reached through a link is the same folder).
std::string instance_name(std::string_view identifier, const std::filesystem::path& data_folder);

enum class Outcome { Primary, HandedOver };

// The mechanism without the process exit, for the factory and tests.
class Instance {
 public:
  Instance(std::string identifier, std::filesystem::path folder, SecondInstanceCallback cb);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Hands over to a running instance or becomes it. Throws std::runtime_error on failure.
  Outcome acquire(const std::vector<std::string>& argv, const std::string& cwd);
  void release();
  const std::filesystem::path& socket_path() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace single_instance
}  // namespace desktop::plugins
