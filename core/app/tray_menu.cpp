/*
 * Builds the tray icon and its menu from the kTrayMenu table and routes each chosen entry to its
 * action. The setup_tray overloads differ only in the function they pass for obtaining the image;
 * build_tray calls it after the menu is made and stops at the first step that fails. Capture and
 * collect run the same functions as the global shortcuts.
 */
#include "app/tray_menu.hpp"

#include <utility>
#include <vector>

#include "system/paths.hpp"

namespace lumiscribe::app {
namespace {

Status build_tray(TrayState& state, const AppActions& app, const std::function<Result<shell::TrayImage>()>& image) {
  // Entries and menu first, in table order; none carries a hint until shortcuts are registered.
  std::vector<shell::MenuEntry> entries;
  entries.reserve(kTrayMenu.size());
  for (const TrayMenuRow& row : kTrayMenu) {
    if (row.id == nullptr) {
      entries.push_back(shell::make_separator());
      continue;
    }
    auto entry = shell::make_menu_entry(row.id, row.label, true, std::nullopt);
    if (!entry) return make_error(entry.error());
    entries.push_back(std::move(*entry));
  }
  auto menu = shell::build_menu(entries);
  if (!menu) return make_error(menu.error());

  {
    std::lock_guard lock(state.mutex);
    // The indexes count table rows, separators included: row 0 is "capture" and row 2 is
    // "collect". Moving either row in kTrayMenu means changing them here.
    state.items = TrayItems{entries[0], entries[2]};
  }

  auto decoded = image();
  if (!decoded) return make_error(decoded.error());

  shell::TrayIconSpec spec;
  spec.identifier = kTrayIdentifier;
  spec.tooltip = kTrayTooltip;
  spec.image = std::move(*decoded);
  spec.icon_is_template = true;
  spec.menu = std::move(*menu);
  spec.menu_on_left_click = true;
  // The handler keeps its own copy of app, since menu choices arrive after this function has
  // returned.
  spec.handler = [app](const std::string& id) { tray_menu_selected(app, id); };
  auto icon = shell::build_tray_icon(std::move(spec));
  if (!icon) return make_error(icon.error());
  return ok_status();
}

}  // namespace

Status setup_tray(TrayState& state, const AppActions& app, std::span<const unsigned char> icon_png) {
  return build_tray(state, app,
                    [icon_png] { return shell::decode_tray_image(icon_png, system::cache_dir().string()); });
}

Status setup_tray(TrayState& state, const AppActions& app, const std::filesystem::path& icon_file) {
  // Capturing by reference is enough because build_tray calls this before it returns.
  return build_tray(state, app, [&icon_file] { return shell::load_tray_image(icon_file.string()); });
}

// The "timeline" and "settings" ids are also passed to show_main as routes, so renaming them in
// the table affects both uses.
void tray_menu_selected(const AppActions& app, const std::string& id) {
  if (id == "capture") {
    start_capture(app, "single");
  } else if (id == "repeat") {
    start_capture(app, "repeat");
  } else if (id == "collect") {
    collect_pressed(app);
  } else if (id == "document") {
    if (Status opened = app.open_documents(); !opened) app.report_capture_error(opened.error());
  } else if (id == "timeline" || id == "settings") {
    (void)app.show_main(id);
  } else if (id == "quit") {
    app.quit(0);
  }
}

}  // namespace lumiscribe::app
