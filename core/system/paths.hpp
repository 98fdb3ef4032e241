#pragma once
// Per-user folders named after the application identifier (XDG base directories),
// and the lookup of companion programs installed beside the executable.

#include <filesystem>
#include <string>

namespace lumiscribe::system {

inline constexpr const char* kAppIdentifier = "app.lumiscribe";

// The XDG base folders: $XDG_DATA_HOME, $XDG_CACHE_HOME and $XDG_CONFIG_HOME, or their
// defaults under $HOME when a variable is unset, empty or not absolute. Not created here.
std::filesystem::path data_home();
std::filesystem::path cache_home();
std::filesystem::path config_home();

// The program's own folders inside them: <base>/<id>.
std::filesystem::path data_dir();
std::filesystem::path cache_dir();
std::filesystem::path config_dir();

// Folder of the running executable (from /proc/self/exe).
std::filesystem::path executable_dir();

// A program installed next to the executable, for example "llama-completion".
std::filesystem::path companion_program(const std::string& name);

// "<prefix>-<pid>-<n><suffix>": unique within the process for a distinct n, and across
// processes through the pid. Callers pass their own atomic counter's next value.
std::string temp_file_name(const std::string& prefix, unsigned long long n, const std::string& suffix);

}  // namespace lumiscribe::system
