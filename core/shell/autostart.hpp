#pragma once
// Launch at login through an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<id>.desktop).

#include <filesystem>
#include <string>

#include "system/result.hpp"

namespace lumiscribe::shell {

std::filesystem::path autostart_entry_path();
Status autostart_enable(const std::filesystem::path& executable);
Status autostart_disable();
bool autostart_is_enabled();

// The entry's text; Exec quotes the path as the desktop-entry format requires.
std::string autostart_entry(const std::filesystem::path& executable);

}  // namespace lumiscribe::shell
