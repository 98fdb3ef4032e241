#include "shell/clipboard.hpp"

#include <gtk/gtk.h>

namespace lumiscribe::shell {
namespace {

struct Content {
  std::string html;
  std::string text;
  std::uint64_t serial = 0;
};

// Main thread only, like every clipboard call.
std::uint64_t last_serial = 0;
std::uint64_t held_serial = 0;

enum Target : guint { kHtml = 1, kText = 2 };

void get_content(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* content = static_cast<const Content*>(data);
  if (info == kHtml) {
    gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                           reinterpret_cast<const guchar*>(content->html.data()),  // NOLINT
                           static_cast<gint>(content->html.size()));
  } else {
    gtk_selection_data_set_text(selection, content->text.data(), static_cast<gint>(content->text.size()));
  }
}

// GTK calls this when the clipboard drops our content: another program took it, or we replaced
// it ourselves (then before the new content counts as held).
void clear_content(GtkClipboard*, gpointer data) {
  auto* content = static_cast<Content*>(data);
  if (content->serial == held_serial) held_serial = 0;
  delete content;
}

void publish(Content* content, bool with_html) {
  content->serial = ++last_serial;
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  if (with_html) gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtml);
  // UTF8_STRING, text/plain;charset=utf-8 and the legacy text targets.
  gtk_target_list_add_text_targets(list, kText);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), &get_content, &clear_content,
                                   content)) {
    // What the clipboard holds now is unknown: none of our copies counts as held.
    held_serial = 0;
    delete content;
  } else {
    held_serial = content->serial;
    gtk_clipboard_set_can_store(clipboard, targets, count);
  }
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
}

}  // namespace

void clipboard_write_text(const std::string& text) { publish(new Content{{}, text}, false); }

void clipboard_write_html(const std::string& html, const std::string& alt_text) {
  publish(new Content{html, alt_text}, true);
}

std::uint64_t clipboard_held_serial() { return held_serial; }

}  // namespace lumiscribe::shell
