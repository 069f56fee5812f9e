// Path arithmetic (POSIX rules) and the base folders, for the page's "path" namespace.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/builtin_plugins.h"

namespace desktop::plugins {

namespace path {

// The page's base-folder numbers.
enum class BaseDirectory {
  Audio = 1, Cache, Config, Data, LocalData, Document, Download, Picture, Public, Video, Resource, Temp,
  AppConfig, AppData, AppLocalData, AppCache, AppLog, Desktop, Executable, Font, Home, Runtime, Template,
};

std::string normalize(std::string_view p);
std::string join(const std::vector<std::string>& parts);
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
std::string dirname(std::string_view p);
std::string basename(std::string_view p, std::string_view ext = {});
std::string extname(std::string_view p);
bool is_absolute(std::string_view p);
// The folder for a base-folder number; nullopt when the number is unknown or the folder is not
// set on this system.
std::optional<std::filesystem::path> base_directory(int directory, const AppPaths& paths);

}  // namespace path
}  // namespace desktop::plugins
