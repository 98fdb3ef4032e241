#pragma once
// The tray icon with its nine-entry menu, and the handler that maps each entry to an action.
//
// Main thread only.

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/shortcuts.hpp"
#include "shell/tray/tray.hpp"
#include "system/result.hpp"

namespace lumiscribe::app {

// The two entries whose shortcut hints change after start-up.
struct TrayItems {
  shell::MenuEntry capture;  // "Capture Text"
  shell::MenuEntry collect;  // "Start Collect Session"
};

// Filled once by setup_tray; read by update_tray_hints. The lock is held only while the items
// are stored or their hints changed.
struct TrayState {
  std::mutex mutex;
  std::optional<TrayItems> items;
};

inline constexpr const char* kTrayIdentifier = "lumiscribe";
inline constexpr const char* kTrayTooltip = "Lumiscribe";

struct TrayMenuRow {
  const char* id;     // nullptr for a separator
  const char* label;  // nullptr for a separator
};

// The menu, top to bottom.
inline constexpr std::array<TrayMenuRow, 9> kTrayMenu{{
    {"capture", "Capture Text"},
    {"repeat", "Capture Same Area Again"},
    {"collect", "Start Collect Session"},
    {"document", "Open Document\u2026"},
    {nullptr, nullptr},
    {"timeline", "Open Lumiscribe"},
    {"settings", "Settings\u2026"},
    {nullptr, nullptr},
    {"quit", "Quit Lumiscribe"},
}};

// The label of the entry with this id; empty when there is none.
constexpr std::string_view tray_label(std::string_view id) {
  for (const TrayMenuRow& row : kTrayMenu) {
    if (row.id != nullptr && id == row.id) return row.label;
  }
  return {};
}

// Builds the menu and the icon from the compiled-in PNG (written to the per-user cache folder,
// where tray hosts can read it) and stores the hint entries in `state`. A failure means the
// program cannot start.
Status setup_tray(TrayState& state, const AppActions& app, std::span<const unsigned char> icon_png);
// The same with an existing PNG file as the icon.
Status setup_tray(TrayState& state, const AppActions& app, const std::filesystem::path& icon_file);

// The menu handler: runs the action of the entry with this id; unknown ids do nothing.
void tray_menu_selected(const AppActions& app, const std::string& id);

}  // namespace lumiscribe::app
