#pragma once
// The tray icon and its menu over libayatana-appindicator. Without a StatusNotifier host the
// library falls back to a GtkStatusIcon by itself.
//
// Main thread only.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/glib_ptr.hpp"
#include "system/result.hpp"

// GTK and AppIndicator's own declarations, repeated so that users of this header need no toolkit headers.
typedef struct _GtkWidget GtkWidget;        // NOLINT(bugprone-reserved-identifier,modernize-use-using)
typedef struct _GtkMenu GtkMenu;            // NOLINT(bugprone-reserved-identifier,modernize-use-using)
typedef struct _GdkPixbuf GdkPixbuf;        // NOLINT(bugprone-reserved-identifier,modernize-use-using)
typedef struct _AppIndicator AppIndicator;  // NOLINT(bugprone-reserved-identifier,modernize-use-using)

namespace lumiscribe::shell {

// A reference to one GTK menu item (or separator); copies share the widget.
class MenuEntry {
 public:
  MenuEntry() = default;
  explicit MenuEntry(GRef<GtkWidget> item) : item_(std::move(item)) {}

  [[nodiscard]] GtkWidget* widget() const { return item_.get(); }
  [[nodiscard]] std::string id() const;  // empty for a separator
  [[nodiscard]] bool is_separator() const;
  explicit operator bool() const { return static_cast<bool>(item_); }

 private:
  GRef<GtkWidget> item_;
};

// A menu entry with an id, a label and an optional accelerator hint ("Control+Shift+G").
Result<MenuEntry> make_menu_entry(std::string_view id, std::string_view label, bool enabled,
                                  std::optional<std::string_view> accelerator);
MenuEntry make_separator();

// Shows the accelerator beside the entry's label, or removes it (nullopt). The text uses the
// global-shortcut grammar; text that does not parse leaves the entry without a hint.
Status set_accelerator_hint(const MenuEntry& entry, std::optional<std::string_view> accelerator);

// A menu holding the entries in order.
class Menu {
 public:
  Menu() = default;
  explicit Menu(GRef<GtkMenu> menu) : menu_(std::move(menu)) {}
  [[nodiscard]] GtkMenu* widget() const { return menu_.get(); }

 private:
  GRef<GtkMenu> menu_;
};

Result<Menu> build_menu(const std::vector<MenuEntry>& entries);

// A decoded icon: the image and a PNG file holding it (tray hosts read icons from files).
class TrayImage {
 public:
  TrayImage() = default;
  TrayImage(GRef<GdkPixbuf> pixbuf, std::string path) : pixbuf_(std::move(pixbuf)), path_(std::move(path)) {}
  [[nodiscard]] GdkPixbuf* pixbuf() const { return pixbuf_.get(); }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  GRef<GdkPixbuf> pixbuf_;
  std::string path_;
};

// PNG bytes, decoded and written to `directory` (created when missing) for the tray host.
Result<TrayImage> decode_tray_image(std::span<const unsigned char> png, const std::string& directory);
// A PNG file used where it is.
Result<TrayImage> load_tray_image(const std::string& path);

using MenuHandler = std::function<void(const std::string& id)>;

struct TrayIconSpec {
  std::string identifier;
  std::string tooltip;
  TrayImage image;
  // Hosts may recolour a template icon to suit the panel. AppIndicator has no such flag; kept so
  // the caller states its intent.
  bool icon_is_template = false;
  Menu menu;
  // AppIndicator always opens the menu on a click; kept for the same reason.
  bool menu_on_left_click = true;
  // Called with the id of the chosen entry.
  MenuHandler handler;
};

// Builds and shows the tray icon. The icon lives until the process ends; the returned pointer is
// for inspection only.
Result<AppIndicator*> build_tray_icon(TrayIconSpec spec);

// Every tray icon built so far, oldest first (for inspection).
const std::vector<AppIndicator*>& tray_icons();

}  // namespace lumiscribe::shell
