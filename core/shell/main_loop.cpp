/*
 * Adapts C++ callables and strings to GLib's C interface. Both scheduling functions move the
 * callable to the heap and give GLib the pointer with run_once and free_function, so GLib owns it
 * until the single run is over.
 */
#include "shell/main_loop.hpp"

#include <gtk/gtk.h>

#include "shell/glib_ptr.hpp"

namespace lumiscribe::shell {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Ends the source after one call; GLib then destroys it through free_function.
  return G_SOURCE_REMOVE;
}

void free_function(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

Status open_display(const std::string& program_name, const std::string& application_name) {
  g_set_prgname(program_name.c_str());
  g_set_application_name(application_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  return ok_status();
}

void post_to_main(std::function<void()> fn) {
  // A caller that already owns the default context gets fn run before this returns, not queued.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)),
                             free_function);
}

void run_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_once,
                     new std::function<void()>(std::move(fn)), free_function);
}

std::optional<std::string> resource(const std::string& path) {
  GBytesPtr bytes(g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // The explicit size keeps zero bytes in binary files.
  return std::string(data, size);
}

void log_warning(const std::string& message) { g_warning("%s", message.c_str()); }

}  // namespace lumiscribe::shell
