#include "app/shortcuts.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "app/tray_menu.hpp"
#include "system/text.hpp"

namespace lumiscribe::app {
namespace {

bool has_conflict_for(const std::vector<ShortcutConflict>& conflicts, std::string_view action) {
  return std::any_of(conflicts.begin(), conflicts.end(), [&](const ShortcutConflict& c) { return c.action == action; });
}

}  // namespace

bool same_shortcut_text(std::string_view a, std::string_view b) { return system::equals_ignoring_ascii_case(a, b); }

std::vector<ShortcutConflict> set_shortcuts(shell::GlobalShortcuts& service, TrayState& tray, const AppActions& app,
                                            const std::string& capture, const std::string& collect) {
  service.unregister_all();
  std::vector<ShortcutConflict> conflicts;

  if (same_shortcut_text(capture, collect)) {
    // Only one of two identical shortcuts can fire; capture wins and collect is reported first.
    conflicts.push_back({kCollectAction, collect, kSameAsCaptureReason});
    conflicts = register_one(service, app, kCaptureAction, capture, std::move(conflicts));
    const bool capture_ok = !has_conflict_for(conflicts, kCaptureAction);
    update_tray_hints(tray, capture_ok ? std::optional(capture) : std::nullopt, std::nullopt);
    return conflicts;
  }

  conflicts = register_one(service, app, kCaptureAction, capture, std::move(conflicts));
  conflicts = register_one(service, app, kCollectAction, collect, std::move(conflicts));
  update_tray_hints(tray, has_conflict_for(conflicts, kCaptureAction) ? std::nullopt : std::optional(capture),
                    has_conflict_for(conflicts, kCollectAction) ? std::nullopt : std::optional(collect));
  return conflicts;
}

void pause_shortcuts(shell::GlobalShortcuts& service) { service.unregister_all(); }

std::vector<ShortcutConflict> register_one(shell::GlobalShortcuts& service, const AppActions& app,
                                           const std::string& action, const std::string& accelerator,
                                           std::vector<ShortcutConflict> conflicts) {
  Status status =
      service.register_shortcut(accelerator, [app, action](shell::KeyState state) { on_shortcut(app, action, state); });
  if (!status) conflicts.push_back({action, accelerator, status.error()});
  return conflicts;
}

void update_tray_hints(TrayState& tray, const std::optional<std::string>& capture_hint,
                       const std::optional<std::string>& collect_hint) {
  std::lock_guard lock(tray.mutex);
  if (!tray.items) return;
  // A hint that the menu cannot show is left off; the shortcut itself still works.
  (void)shell::set_accelerator_hint(tray.items->capture, capture_hint);
  (void)shell::set_accelerator_hint(tray.items->collect, collect_hint);
}

void on_shortcut(const AppActions& app, std::string_view action, shell::KeyState state) {
  if (state != shell::KeyState::pressed) return;
  if (action == kCaptureAction) {
    start_capture(app, "single");
  } else if (action == kCollectAction) {
    collect_pressed(app);
  }
}

void start_capture(const AppActions& app, const std::string& mode) {
  app.begin_capture(mode, [report = app.report_capture_error](const Status& started) {
    if (!started) report(started.error());
  });
}

void collect_pressed(const AppActions& app) {
  if (app.window_exists("collect")) {
    app.emit_to("collect", "collect-shortcut", nullptr);
    return;
  }
  (void)app.open_collect();
}

}  // namespace lumiscribe::app
