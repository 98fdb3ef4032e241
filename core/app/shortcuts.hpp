#pragma once
// The two global shortcuts ("capture" and "collect"): registering them from the settings texts,
// reporting the ones that could not be registered, their hints on the tray entries, and what a
// press does.
//
// Main thread only.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/hotkeys/global_shortcuts.hpp"
#include "system/result.hpp"

namespace lumiscribe::app {

struct TrayState;  // tray_menu.hpp

// What shortcut and tray handlers need from the rest of the program. Filled once at start-up;
// every member must be set. Handlers keep their own copy, so captured state must outlive the
// registrations (in practice: the process).
struct AppActions {
  // Starts a capture session: mode "single", "repeat" or "collect". `done` gets the outcome,
  // possibly later (the desktop may take its time to hand over the screen).
  std::function<void(const std::string& mode, std::function<void(Status)> done)> begin_capture;
  // Opens the main window on the timeline with the message (no page to report to).
  std::function<void(const std::string& message)> report_capture_error;
  std::function<bool(const std::string& label)> window_exists;
  // Sends an event to one window; delivery problems are the shell's to swallow.
  std::function<void(const std::string& label, const std::string& event, const nlohmann::json& payload)> emit_to;
  std::function<Status()> open_collect;
  std::function<Status()> open_documents;
  std::function<Status(const std::string& route)> show_main;
  // Ends the event loop with this exit code.
  std::function<void(int code)> quit;
};

inline constexpr const char* kCaptureAction = "capture";
inline constexpr const char* kCollectAction = "collect";
inline constexpr const char* kSameAsCaptureReason = "it's already your Capture shortcut";

struct ShortcutConflict {
  std::string action;       // "capture" or "collect"
  std::string accelerator;  // the text that failed, unchanged
  std::string reason;

  friend bool operator==(const ShortcutConflict&, const ShortcutConflict&) = default;
};

template <typename BasicJson>
void to_json(BasicJson& json, const ShortcutConflict& conflict) {
  json = BasicJson::object();
  json["action"] = conflict.action;
  json["accelerator"] = conflict.accelerator;
  json["reason"] = conflict.reason;
}

// Equal when ASCII letters are compared without regard to case; every other byte must match.
bool same_shortcut_text(std::string_view a, std::string_view b);

using ConflictsHandler = std::function<void(std::vector<ShortcutConflict>)>;

// Replaces every registration with the two given shortcuts and, once the desktop has answered
// them, updates the tray hints and answers `done` (at once on X11). Never fails: what could not
// be registered comes back as conflicts, in the order they were found, the desktop's own
// refusals last. Call once the service is ready (GlobalShortcuts::when_ready).
void set_shortcuts(shell::GlobalShortcuts& service, TrayState& tray, const AppActions& app, const std::string& capture,
                   const std::string& collect, ConflictsHandler done);

// The desktop's refusals (of the ones it answered) appended to the conflicts.
std::vector<ShortcutConflict> with_desktop_refusals(std::vector<ShortcutConflict> conflicts,
                                                    const std::vector<shell::BoundShortcut>& bound);

struct ShortcutHints {
  std::optional<std::string> capture;
  std::optional<std::string> collect;
  friend bool operator==(const ShortcutHints&, const ShortcutHints&) = default;
};
// The keys that really fire each action: for every accelerator accepted (action -> text), the
// keys the desktop says it bound (nothing when it refused or named them in words the tray
// cannot show), or the text itself when the desktop had nothing to say (X11).
ShortcutHints active_hints(const std::vector<std::pair<std::string, std::string>>& accepted,
                           const std::vector<shell::BoundShortcut>& bound);

// Keeps the tray hints on the keys the desktop binds when the user rebinds a shortcut there.
void follow_desktop_changes(shell::GlobalShortcuts& service, TrayState& tray);

// Removes every registered shortcut until the next set_shortcuts. Tray hints stay.
void pause_shortcuts(shell::GlobalShortcuts& service);

// Registers the accelerator for the action; a refusal is appended to the list as a conflict.
std::vector<ShortcutConflict> register_one(shell::GlobalShortcuts& service, const AppActions& app,
                                           const std::string& action, const std::string& accelerator,
                                           std::vector<ShortcutConflict> conflicts);

// Sets (or, with nullopt, clears) the hints of the "Capture Text" and "Start Collect Session"
// entries, when the tray exists. Menu errors are ignored.
void update_tray_hints(TrayState& tray, const std::optional<std::string>& capture_hint,
                       const std::optional<std::string>& collect_hint);

// The handler of a registered shortcut: acts on key press only.
void on_shortcut(const AppActions& app, std::string_view action, shell::KeyState state);

// Starts a capture for a shortcut or tray entry; a failure goes to report_capture_error.
void start_capture(const AppActions& app, const std::string& mode);

// The collect action, shared with the tray: the open collect window starts its next area,
// otherwise the window opens (and starts its first area itself).
void collect_pressed(const AppActions& app);

}  // namespace lumiscribe::app
