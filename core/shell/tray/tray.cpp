/*
 * Builds a tray icon with its menu from GTK widgets and an AppIndicator. Entries are made first,
 * build_menu puts them into a menu, and an image is either decoded from PNG bytes or read from a
 * file; build_tray_icon joins these and connects the clicks. What an entry needs to know later,
 * its id and current shortcut, is stored as data on the widget itself. A click reaches
 * on_activate, which reads the id from the widget and passes it to the handler the indicator owns.
 * Finished indicators are kept in one list for the whole process.
 */
#include "shell/tray/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <utility>

#include "shell/glib_ptr.hpp"
#include "shell/hotkeys/accelerator.hpp"
#include "system/files.hpp"

namespace lumiscribe::shell {
namespace {

constexpr const char* kIdKey = "lumiscribe-menu-id";
constexpr const char* kAccelGroupKey = "lumiscribe-accel-group";
// This key and the next remember the shortcut now on the entry, because GTK removes an accelerator
// only when given the same key and modifiers again.
constexpr const char* kAccelKeyKey = "lumiscribe-accel-key";
constexpr const char* kAccelModsKey = "lumiscribe-accel-mods";

// Translates the accelerator parser's modifier bits into GDK's, where Alt is MOD1. Control with
// Shift becomes 4 | 1 = 5.
GdkModifierType gdk_modifiers(unsigned modifiers) {
  unsigned mask = 0;
  if ((modifiers & kModControl) != 0) mask |= GDK_CONTROL_MASK;
  if ((modifiers & kModShift) != 0) mask |= GDK_SHIFT_MASK;
  if ((modifiers & kModAlt) != 0) mask |= GDK_MOD1_MASK;
  if ((modifiers & kModSuper) != 0) mask |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mask);
}

// Tray icons are never freed: the host keeps showing them until the process ends.
std::vector<AppIndicator*>& live_indicators() {
  static std::vector<AppIndicator*> indicators;
  return indicators;
}

// `data` is the MenuHandler attached to the indicator in build_tray_icon, shared by all entries of
// that menu. An empty handler is skipped, as calling an empty std::function would throw.
void on_activate(GtkMenuItem* item, gpointer data) {
  const auto* handler = static_cast<const MenuHandler*>(data);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  if (id != nullptr && *handler) (*handler)(id);
}

}  // namespace

// ---- MenuEntry

std::string MenuEntry::id() const {
  // An empty result stands for a missing entry as well as for a separator, since make_separator
  // stores no id.
  if (!item_) return {};
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item_.get()), kIdKey));
  return id != nullptr ? id : "";
}

bool MenuEntry::is_separator() const { return item_ && GTK_IS_SEPARATOR_MENU_ITEM(item_.get()); }

Result<MenuEntry> make_menu_entry(std::string_view id, std::string_view label, bool enabled,
                                  std::optional<std::string_view> accelerator) {
  const std::string label_text(label);
  MenuEntry entry(GRef<GtkWidget>::sink(gtk_menu_item_new_with_label(label_text.c_str())));
  // Copied with an explicit length because a string_view need not end in a zero byte. The widget
  // owns the copy and releases it with g_free.
  g_object_set_data_full(G_OBJECT(entry.widget()), kIdKey, g_strndup(id.data(), id.size()), g_free);
  gtk_widget_set_sensitive(entry.widget(), enabled ? TRUE : FALSE);
  gtk_widget_show(entry.widget());
  if (accelerator) {
    // An unusable accelerator fails the whole entry instead of yielding one without its shortcut.
    if (Status hint = set_accelerator_hint(entry, accelerator); !hint) return make_error(hint.error());
  }
  return entry;
}

MenuEntry make_separator() {
  MenuEntry entry(GRef<GtkWidget>::sink(gtk_separator_menu_item_new()));
  gtk_widget_show(entry.widget());
  return entry;
}

// The hint is a visible accelerator in a private accel group rather than a bare label text:
// GtkAccelLabel shows it, and the D-Bus menu export of AppIndicator reads it from there too.
Status set_accelerator_hint(const MenuEntry& entry, std::optional<std::string_view> accelerator) {
  GtkWidget* item = entry.widget();
  if (item == nullptr || !GTK_IS_MENU_ITEM(item)) return make_error("the menu entry cannot show a shortcut");
  GObject* object = G_OBJECT(item);

  auto* group = static_cast<GtkAccelGroup*>(g_object_get_data(object, kAccelGroupKey));
  // Created on first use and owned by the entry. The group is not attached to any window here, so
  // the shortcut is shown but pressing the keys does not trigger the entry through it.
  if (group == nullptr) {
    group = gtk_accel_group_new();
    g_object_set_data_full(object, kAccelGroupKey, group, g_object_unref);
  }
  // Missing data reads as null and so as 0, which serves as "no shortcut set".
  const guint old_key = GPOINTER_TO_UINT(g_object_get_data(object, kAccelKeyKey));
  if (old_key != 0) {
    const auto old_mods = static_cast<GdkModifierType>(GPOINTER_TO_UINT(g_object_get_data(object, kAccelModsKey)));
    gtk_widget_remove_accelerator(item, group, old_key, old_mods);
    g_object_set_data(object, kAccelKeyKey, nullptr);
    g_object_set_data(object, kAccelModsKey, nullptr);
  }
  // The old shortcut is gone by now. Passing no accelerator therefore clears the hint, and one
  // that fails to parse below leaves the entry without any.
  if (!accelerator) return ok_status();

  auto parsed = parse_accelerator(*accelerator);
  if (!parsed) return make_error(parsed.error());
  const guint key = gdk_keyval_from_name(keysym_name(parsed->key).c_str());
  // gdk_keyval_from_name answers VoidSymbol for a name it does not know.
  if (key == GDK_KEY_VoidSymbol || key == 0) return make_error("the key \"" + parsed->key + "\" has no symbol");
  const GdkModifierType mods = gdk_modifiers(parsed->modifiers);
  gtk_widget_add_accelerator(item, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
  g_object_set_data(object, kAccelKeyKey, GUINT_TO_POINTER(key));
  g_object_set_data(object, kAccelModsKey, GUINT_TO_POINTER(static_cast<guint>(mods)));
  return ok_status();
}

// ---- Menu

Result<Menu> build_menu(const std::vector<MenuEntry>& entries) {
  Menu menu(GRef<GtkMenu>::sink(GTK_MENU(gtk_menu_new())));
  for (const MenuEntry& entry : entries) {
    if (!entry) return make_error("a menu entry is missing");
    if (gtk_widget_get_parent(entry.widget()) != nullptr) return make_error("a menu entry is already in a menu");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu.widget()), entry.widget());
  }
  gtk_widget_show(GTK_WIDGET(menu.widget()));
  return menu;
}

// ---- TrayImage

Result<TrayImage> decode_tray_image(std::span<const unsigned char> png, const std::string& directory) {
  GError* error = nullptr;
  auto loader = GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", &error));
  if (!loader) return make_error("cannot decode the tray icon: " + take_error_message(error));
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &error) != FALSE;
  // close() must run even after a failed write, or the loader complains when finalised.
  GError* close_error = nullptr;
  // After a failed write, close() gets no place for its error: the write error is the one to
  // report, and a second one would have to be freed.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &close_error : nullptr) != FALSE;
  if (!written) return make_error("cannot decode the tray icon: " + take_error_message(error));
  if (!closed) return make_error("cannot decode the tray icon: " + take_error_message(close_error));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return make_error("cannot decode the tray icon: no image in the data");

  if (auto made = system::make_folder(directory); !made) {
    return make_error("cannot store the tray icon in " + directory + ": " + made.error());
  }
  const std::string path = (std::filesystem::path(directory) / "lumiscribe-tray.png").string();
  // Atomic replace: a second instance writing the same file never leaves a torn image.
  if (auto stored = system::replace_file(path, system::byte_view(png)); !stored) {
    return make_error("cannot store the tray icon: " + stored.error());
  }
  // The loader owns the pixbuf it returns, so the image takes a reference of its own before the
  // loader is released.
  return TrayImage(GRef<GdkPixbuf>::ref(pixbuf), path);
}

Result<TrayImage> load_tray_image(const std::string& path) {
  GError* error = nullptr;
  auto pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (!pixbuf) return make_error("cannot read the tray icon: " + take_error_message(error));
  std::error_code ec;
  // build_tray_icon splits the path into folder and name. A bare "tray.png" would leave the folder
  // empty, and a relative one would mean something else in a host process with another working
  // directory.
  const auto absolute = std::filesystem::absolute(path, ec);
  return TrayImage(std::move(pixbuf), ec ? path : absolute.string());
}

// ---- Tray icon

namespace {

// Compares folders as plain text, so "/a" and "/a/" count as different. GTK returns a copy of the
// list, which is freed here before the append.
void append_theme_path_once(const std::string& folder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme == nullptr) return;
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool listed = false;
  for (gint i = 0; i < count && !listed; ++i) listed = folder == paths[i];  // NOLINT: GTK's array
  g_strfreev(paths);
  if (!listed) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

}  // namespace

Result<AppIndicator*> build_tray_icon(TrayIconSpec spec) {
  if (spec.image.pixbuf() == nullptr || spec.image.path().empty()) return make_error("the tray icon has no image");
  if (spec.menu.widget() == nullptr) return make_error("the tray icon has no menu");

  // Hosts look icons up by name in a theme path, so the file's folder becomes the theme path.
  const std::filesystem::path file(spec.image.path());
  const std::string theme_path = file.parent_path().string();
  // /tmp/x/lumiscribe-tray.png is split into the theme path /tmp/x and the icon name
  // lumiscribe-tray, without the extension.
  const std::string icon_name = file.stem().string();
  // Where no tray host listens, the indicator falls back to a status icon and first looks for the
  // theme path in the default theme's search path, reading past the end of that list when the
  // path is missing; on the list already, it is found there.
  append_theme_path_once(theme_path);
  AppIndicator* indicator = app_indicator_new_with_path(spec.identifier.c_str(), icon_name.c_str(),
                                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, theme_path.c_str());
  if (indicator == nullptr) return make_error("cannot create the tray icon");

  app_indicator_set_title(indicator, spec.tooltip.c_str());
  app_indicator_set_icon_full(indicator, icon_name.c_str(), spec.tooltip.c_str());

  // Moved to the heap because the signal connections keep its address after `spec` is gone. Tied
  // to the indicator, it lives as long as the tray icon does.
  auto* handler = new MenuHandler(std::move(spec.handler));
  g_object_set_data_full(G_OBJECT(indicator), "lumiscribe-menu-handler", handler,
                         [](gpointer p) { delete static_cast<MenuHandler*>(p); });
  // Connects the direct children present now: entries added to the menu afterwards, or nested in a
  // submenu, would not reach the handler. The list itself is freed below, while the widgets still
  // belong to the menu.
  GList* children = gtk_container_get_children(GTK_CONTAINER(spec.menu.widget()));
  for (GList* child = children; child != nullptr; child = child->next) {
    auto* item = GTK_WIDGET(child->data);
    if (GTK_IS_MENU_ITEM(item) && !GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      g_signal_connect(item, "activate", G_CALLBACK(on_activate), handler);
    }
  }
  g_list_free(children);

  // The indicator takes its own reference to the menu, which keeps the menu alive when `spec` is
  // destroyed on return.
  app_indicator_set_menu(indicator, spec.menu.widget());
  // A new indicator starts passive, which hosts do not show, so it is activated last, once icon,
  // menu and handler are in place.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  live_indicators().push_back(indicator);
  return indicator;
}

// Lists the indicators in the order they were built; an attempt that failed is not among them.
const std::vector<AppIndicator*>& tray_icons() { return live_indicators(); }

}  // namespace lumiscribe::shell
