// Shows a picture in a plain undecorated window at a given place, for the end-to-end tests: the
// text on the screen that a capture reads. Unlike an image viewer it does nothing with the keys
// and clicks that reach it; without a window manager the keyboard goes to the window under the
// pointer, so a shortcut pressed before the program has bound it lands here harmlessly.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: show-image IMAGE X Y\n");
    return 2;
  }
  const char* path = argv[1];
  char* end_x = nullptr;
  char* end_y = nullptr;
  const long x = std::strtol(argv[2], &end_x, 10);
  const long y = std::strtol(argv[3], &end_y, 10);
  if (*end_x != '\0' || *end_y != '\0') {
    std::fprintf(stderr, "show-image: X and Y are whole numbers\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "show-image: cannot open the display\n");
    return 1;
  }
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(path, &error);
  if (picture == nullptr) {
    std::fprintf(stderr, "show-image: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gchar* name = g_path_get_basename(path);
  gtk_window_set_title(GTK_WINDOW(window), name);
  g_free(name);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), static_cast<gint>(x), static_cast<gint>(y));
  gtk_container_add(GTK_CONTAINER(window), gtk_image_new_from_pixbuf(picture));
  g_object_unref(picture);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
