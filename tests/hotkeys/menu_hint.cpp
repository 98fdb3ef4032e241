// The tray hint of a menu item, the way tray menu exporters read it; needs only GTK, so the
// Wayland tests use it too.

#include "menu_hint.hpp"

namespace lumiscribe::testing {

std::string menu_item_hint(GtkWidget* item) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  if (!GTK_IS_ACCEL_LABEL(label)) return {};
  GClosure* closure = nullptr;
  g_object_get(label, "accel-closure", &closure, nullptr);
  if (closure == nullptr) return {};
  std::string name;
  if (GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure)) {
    GtkAccelKey* key = gtk_accel_group_find(
        group, [](GtkAccelKey*, GClosure* c, gpointer data) -> gboolean { return c == data; }, closure);
    if (key != nullptr && key->accel_key != 0) {
      gchar* text = gtk_accelerator_get_label(key->accel_key, key->accel_mods);
      name = text;
      g_free(text);
    }
  }
  g_closure_unref(closure);
  return name;
}

}  // namespace lumiscribe::testing
