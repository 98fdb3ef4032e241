/*
 * Turns launch at login on and off by writing or deleting one desktop entry in the user's
 * autostart folder. The file's presence is the only state, and all operations get its location
 * from the same path function, so they always agree on it.
 */
#include "shell/autostart.hpp"

#include <system_error>

#include "system/files.hpp"
#include "system/paths.hpp"

namespace lumiscribe::shell {
namespace {

// Escapes in two layers, quoting first and the value's own escaping second. The path /a$b becomes
// "/a\$b" and then "/a\\$b"; one backslash in a path ends up as four.
std::string quote_exec_argument(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  // In a desktop entry's value a backslash itself must be escaped once more.
  std::string escaped;
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::filesystem::path autostart_entry_path() {
  return system::config_home() / "autostart" / (std::string(system::kAppIdentifier) + ".desktop");
}

std::string autostart_entry(const std::filesystem::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Lumiscribe\n"
         "Comment=Turn what is on the screen into structured text\n"
         "Exec=" +
         quote_exec_argument(executable.string()) +
         "\n"
         "Icon=" +
         std::string(system::kAppIdentifier) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Status autostart_enable(const std::filesystem::path& executable) {
  auto path = autostart_entry_path();
  // The autostart folder may not exist yet, so it is made before the entry is written.
  if (auto made = system::make_folder(path.parent_path()); !made) {
    return make_error("cannot create " + path.parent_path().string() + ": " + made.error());
  }
  return system::replace_file(path, autostart_entry(executable));
}

Status autostart_disable() {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so disabling twice succeeds.
  std::filesystem::remove(autostart_entry_path(), ec);
  if (ec) return make_error("cannot remove " + autostart_entry_path().string() + ": " + ec.message());
  return ok_status();
}

bool autostart_is_enabled() {
  std::error_code ec;
  // A failed lookup counts as disabled. The entry's contents are not read.
  return std::filesystem::is_regular_file(autostart_entry_path(), ec);
}

}  // namespace lumiscribe::shell
