/*
 * Works out per-user folders from the environment and the program's own folder from /proc. The
 * data, cache and config functions share the lookup in xdg_base, and their *_dir forms append the
 * application identifier. Results are not cached, so a changed variable shows in the next call.
 */
#include "system/paths.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace lumiscribe::system {
namespace {

std::filesystem::path home_dir() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; used as it is, it would give a relative path such as ".cache".
  return (home != nullptr && *home != '\0') ? std::filesystem::path(home) : std::filesystem::path("/tmp");
}

std::filesystem::path xdg_base(const char* variable, const char* fallback_under_home) {
  const char* value = std::getenv(variable);
  // Testing the first character also rejects an empty value.
  if (value != nullptr && value[0] == '/') return value;
  return home_dir() / fallback_under_home;
}

}  // namespace

std::filesystem::path data_home() { return xdg_base("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path cache_home() { return xdg_base("XDG_CACHE_HOME", ".cache"); }
std::filesystem::path config_home() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path data_dir() { return data_home() / kAppIdentifier; }
std::filesystem::path cache_dir() { return cache_home() / kAppIdentifier; }
std::filesystem::path config_dir() { return config_home() / kAppIdentifier; }

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

std::filesystem::path companion_program(const std::string& name) { return executable_dir() / name; }

std::string temp_file_name(const std::string& prefix, unsigned long long n, const std::string& suffix) {
  return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(n) + suffix;
}

}  // namespace lumiscribe::system
