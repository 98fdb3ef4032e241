#pragma once
// The desktop's own keyboard shortcuts, for desktops that give programs no global shortcuts
// (GNOME before its GlobalShortcuts portal): with the user's consent Lumiscribe adds two custom
// shortcuts to GNOME's keyboard settings that run `lumiscribe --capture` and `--collect`, which
// reach the running program (shell/single_instance.hpp). They carry fixed paths of their own, so
// they are found, updated and removed again without touching the user's other shortcuts.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "shell/hotkeys/accelerator.hpp"
#include "shell/hotkeys/global_shortcuts.hpp"
#include "system/result.hpp"

namespace lumiscribe::shell::desktop_keys {

// "<Control><Shift>g": the binding text of GNOME's custom shortcuts.
std::string gnome_binding(const Accelerator& accelerator);

// The command line a desktop shortcut runs for an action ("capture" or "collect"), with the
// program's path quoted for a shell.
std::string command_for(const std::string& program, const std::string& action);

// Whether this session is GNOME with its custom-shortcut settings installed.
bool gnome_available();

struct Installed {
  // The keys of our two shortcuts in the accelerator grammar ("" when cleared); nothing when the
  // shortcut is not there.
  std::optional<std::string> capture;
  std::optional<std::string> collect;
};
// Our shortcuts as GNOME has them now (both nothing where GNOME's settings are missing).
Installed installed();

// Adds (or rewrites) our two shortcuts running `program`, bound to the two accelerators.
Status install(const std::string& program, const std::string& capture, const std::string& collect);

// Removes our shortcuts from GNOME's list and resets their settings.
Status remove();

// Binds our installed shortcut for the action to the accelerator ("" clears it); refuses when the
// shortcut is not installed.
Status bind_keys(const std::string& action, const std::string& accelerator);

// A shortcut service over our desktop shortcuts: registering binds the installed shortcut of the
// same id, removal clears their keys (so that recording new keys in the settings screen is not
// caught by the desktop). Presses reach the program as a second start, not through handlers.
std::unique_ptr<GlobalShortcuts> create_desktop_shortcuts();

}  // namespace lumiscribe::shell::desktop_keys
