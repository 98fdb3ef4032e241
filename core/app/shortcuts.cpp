/*
 * Turns the two settings texts into global shortcuts and keeps the tray hints in step with the
 * keys that were bound. set_shortcuts clears the service, registers through register_one and sorts
 * the outcome into conflicts and accepted texts; both lists then wait in a when_bound callback,
 * where the desktop's answer settles the hints and the conflicts reported to `done`. Later rebinds
 * reach the tray through follow_desktop_changes and the same hint code. A key press goes through
 * on_shortcut to start_capture or collect_pressed. The callbacks hold the TrayState by reference,
 * so it must outlive them.
 */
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

void set_shortcuts(shell::GlobalShortcuts& service, TrayState& tray, const AppActions& app, const std::string& capture,
                   const std::string& collect, ConflictsHandler done) {
  // With the old registrations gone first, swapping the two texts does not ask for capture on keys
  // that collect still holds.
  service.unregister_all();
  std::vector<ShortcutConflict> conflicts;
  std::vector<std::pair<std::string, std::string>> accepted;

  if (same_shortcut_text(capture, collect)) {
    // Only one of two identical shortcuts can fire; capture wins and collect is reported first.
    conflicts.push_back({kCollectAction, collect, kSameAsCaptureReason});
    conflicts = register_one(service, app, kCaptureAction, capture, std::move(conflicts));
  } else {
    conflicts = register_one(service, app, kCaptureAction, capture, std::move(conflicts));
    conflicts = register_one(service, app, kCollectAction, collect, std::move(conflicts));
  }
  // An action counts as accepted when no conflict names it, so this has to run after the
  // registrations. If both texts are "Ctrl+K" and capture registers, collect already has its
  // conflict and only capture is accepted.
  for (const auto& [action, text] : {std::pair<std::string, std::string>{kCaptureAction, capture},
                                     std::pair<std::string, std::string>{kCollectAction, collect}}) {
    if (!has_conflict_for(conflicts, action)) accepted.emplace_back(action, text);
  }

  // The callback owns both lists because the answer may arrive after this function has returned.
  // It is mutable so that the conflicts can be moved on to `done`, which leaves them good for a
  // single call.
  service.when_bound([&tray, conflicts = std::move(conflicts), accepted = std::move(accepted),
                      done = std::move(done)](const std::vector<shell::BoundShortcut>& bound) mutable {
    const ShortcutHints hints = active_hints(accepted, bound);
    update_tray_hints(tray, hints.capture, hints.collect);
    done(with_desktop_refusals(std::move(conflicts), bound));
  });
}

std::vector<ShortcutConflict> with_desktop_refusals(std::vector<ShortcutConflict> conflicts,
                                                    const std::vector<shell::BoundShortcut>& bound) {
  for (const auto& shortcut : bound) {
    // The id is the action name that register_one gave the shortcut, so it fills the action field
    // as it is.
    if (!shortcut.refusal.empty()) conflicts.push_back({shortcut.id, shortcut.accelerator, shortcut.refusal});
  }
  return conflicts;
}

ShortcutHints active_hints(const std::vector<std::pair<std::string, std::string>>& accepted,
                           const std::vector<shell::BoundShortcut>& bound) {
  ShortcutHints hints;
  for (const auto& [action, text] : accepted) {
    // The accepted text stands unless an answer with the same id replaces it. With "Ctrl+K"
    // accepted, a trigger of "Ctrl+J" gives the hint "Ctrl+J", while a refusal or an empty trigger
    // gives none.
    std::optional<std::string> hint = text;
    for (const auto& shortcut : bound) {
      if (shortcut.id != action) continue;
      // Keys the desktop names in words the tray cannot show leave the entry without a hint.
      hint = shortcut.refusal.empty() && !shortcut.trigger.empty() ? std::optional(shortcut.trigger) : std::nullopt;
    }
    (action == kCaptureAction ? hints.capture : hints.collect) = hint;
  }
  return hints;
}

void follow_desktop_changes(shell::GlobalShortcuts& service, TrayState& tray) {
  service.on_changed([&tray](const std::vector<shell::BoundShortcut>& bound) {
    // Each answer is also listed as accepted, so active_hints replaces its accelerator with the
    // trigger or with nothing. An action absent from `bound` gets no hint, and its tray entry is
    // cleared.
    std::vector<std::pair<std::string, std::string>> accepted;
    accepted.reserve(bound.size());
    for (const auto& shortcut : bound) accepted.emplace_back(shortcut.id, shortcut.accelerator);
    const ShortcutHints hints = active_hints(accepted, bound);
    update_tray_hints(tray, hints.capture, hints.collect);
  });
}

void pause_shortcuts(shell::GlobalShortcuts& service) { service.unregister_all(); }

std::vector<ShortcutConflict> register_one(shell::GlobalShortcuts& service, const AppActions& app,
                                           const std::string& action, const std::string& accelerator,
                                           std::vector<ShortcutConflict> conflicts) {
  // The words the desktop shows beside the shortcut in its own settings: the tray's labels.
  const shell::ShortcutName name{action, std::string(tray_label(action))};
  // The handler copies app and action because it runs after the references passed here may have
  // ended.
  Status status = service.register_shortcut(name, accelerator,
                                            [app, action](shell::KeyState state) { on_shortcut(app, action, state); });
  if (!status) conflicts.push_back({action, accelerator, status.error()});
  return conflicts;
}

void update_tray_hints(TrayState& tray, const std::optional<std::string>& capture_hint,
                       const std::optional<std::string>& collect_hint) {
  // build_tray stores the items under this same lock; until it has done so there is nothing to
  // update.
  std::lock_guard lock(tray.mutex);
  if (!tray.items) return;
  // A hint that the menu cannot show is left off; the shortcut itself still works.
  (void)shell::set_accelerator_hint(tray.items->capture, capture_hint);
  (void)shell::set_accelerator_hint(tray.items->collect, collect_hint);
}

void on_shortcut(const AppActions& app, std::string_view action, shell::KeyState state) {
  // Letting go of the keys also reports a state; stopping here keeps one press from acting twice.
  if (state != shell::KeyState::pressed) return;
  if (action == kCaptureAction) {
    start_capture(app, "single");
  } else if (action == kCollectAction) {
    collect_pressed(app);
  }
}

void start_capture(const AppActions& app, const std::string& mode) {
  // Only the report function is copied into the callback, so a late outcome does not depend on
  // `app` still existing.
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
