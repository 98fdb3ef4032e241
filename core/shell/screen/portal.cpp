#include "shell/screen/portal.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace lumiscribe::screen::portal {
namespace {

constexpr const char* kPortalBus = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// A prompt shown by the desktop may wait for the user; past this the session gives up
// rather than keep the main loop blocked for good.
constexpr guint kAnswerTimeoutSeconds = 120;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};

GdkDisplay* default_display() { return gdk_display_get_default(); }

// Waits for the Response signal of one portal request on a private main context.
struct PendingRequest {
  GMainContext* context = nullptr;
  bool answered = false;
  bool timed_out = false;
  guint32 code = 2;
  VariantPtr results;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
  auto* request = static_cast<PendingRequest*>(data);
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &request->code, &results);
  request->results.reset(results);
  request->answered = true;
  g_main_context_wakeup(request->context);
}

gboolean on_timeout(gpointer data) {
  auto* request = static_cast<PendingRequest*>(data);
  request->timed_out = true;
  return G_SOURCE_REMOVE;
}

Result<std::string> request_screenshot_uri() {
  GError* raw = nullptr;
  std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (!bus) return make_error(std::string("cannot reach the session bus: ") + error->message);

  // The request object's path is known in advance, so the signal is subscribed before the
  // call and a fast answer cannot be missed.
  static std::atomic<unsigned> counter{0};
  const std::string token = "lumiscribe" + std::to_string(counter.fetch_add(1));
  std::string sender = g_dbus_connection_get_unique_name(bus.get()) + 1;  // drop the leading ':'
  std::replace(sender.begin(), sender.end(), '.', '_');
  const std::string request_path = std::string(kPortalPath) + "/request/" + sender + "/" + token;

  PendingRequest request;
  request.context = g_main_context_new();
  g_main_context_push_thread_default(request.context);
  guint subscription = g_dbus_connection_signal_subscribe(bus.get(), kPortalBus, "org.freedesktop.portal.Request",
                                                          "Response", request_path.c_str(), nullptr,
                                                          G_DBUS_SIGNAL_FLAGS_NONE, on_response, &request, nullptr);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  VariantPtr handle(g_dbus_connection_call_sync(bus.get(), kPortalBus, kPortalPath, "org.freedesktop.portal.Screenshot",
                                                "Screenshot", g_variant_new("(sa{sv})", "", &options),
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
  error.reset(raw);

  std::string failure;
  if (!handle) {
    failure = std::string("the screenshot portal is not available: ") + error->message;
  } else {
    const gchar* path = nullptr;
    g_variant_get(handle.get(), "(&o)", &path);
    if (request_path != path) {
      // Portals older than version 0.9 choose their own path.
      g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
      subscription =
          g_dbus_connection_signal_subscribe(bus.get(), kPortalBus, "org.freedesktop.portal.Request", "Response", path,
                                             nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &request, nullptr);
    }
    GSource* timeout = g_timeout_source_new_seconds(kAnswerTimeoutSeconds);
    g_source_set_callback(timeout, on_timeout, &request, nullptr);
    g_source_attach(timeout, request.context);
    while (!request.answered && !request.timed_out) g_main_context_iteration(request.context, TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    if (!request.answered) failure = "the screenshot portal did not answer";
  }
  g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
  g_main_context_pop_thread_default(request.context);
  g_main_context_unref(request.context);
  if (!failure.empty()) return make_error(failure);

  if (request.code == 1) return make_error("the screenshot was refused or cancelled");
  if (request.code != 0) return make_error("the screenshot portal reported a failure");
  const gchar* uri = nullptr;
  if (!request.results || !g_variant_lookup(request.results.get(), "uri", "&s", &uri)) {
    return make_error("the screenshot portal returned no image");
  }
  return std::string(uri);
}

Result<capture::Shot> read_png_rgba(const std::string& file) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
    return make_error(std::string("cannot read the screenshot: ") + image.message);
  }
  image.format = PNG_FORMAT_RGBA;
  capture::Shot shot;
  shot.width = image.width;
  shot.height = image.height;
  shot.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, shot.rgba.data(), 0, nullptr) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return make_error("cannot read the screenshot: " + message);
  }
  return shot;
}

}  // namespace

std::optional<ImageArea> monitor_area_in_desktop_image(const std::vector<capture::Monitor>& monitors,
                                                       const capture::Monitor& monitor, std::uint32_t image_width,
                                                       std::uint32_t image_height) {
  if (monitors.empty()) return std::nullopt;
  double min_x = monitors[0].x;
  double min_y = monitors[0].y;
  double max_x = min_x + monitors[0].width;
  double max_y = min_y + monitors[0].height;
  for (const auto& m : monitors) {
    min_x = std::min<double>(min_x, m.x);
    min_y = std::min<double>(min_y, m.y);
    max_x = std::max<double>(max_x, double(m.x) + m.width);
    max_y = std::max<double>(max_y, double(m.y) + m.height);
  }
  if (max_x <= min_x || max_y <= min_y) return std::nullopt;
  const double fx = image_width / (max_x - min_x);
  const double fy = image_height / (max_y - min_y);
  const double left = std::clamp(std::round((monitor.x - min_x) * fx), 0.0, double(image_width));
  const double top = std::clamp(std::round((monitor.y - min_y) * fy), 0.0, double(image_height));
  const double right = std::clamp(std::round((monitor.x - min_x + monitor.width) * fx), 0.0, double(image_width));
  const double bottom = std::clamp(std::round((monitor.y - min_y + monitor.height) * fy), 0.0, double(image_height));
  if (right <= left || bottom <= top) return std::nullopt;
  return ImageArea{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                   static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

Result<PointerPosition> pointer_position() {
  GdkDisplay* display = default_display();
  if (display == nullptr) return make_error("no display connection is open");
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return make_error("the session has no pointer");
  PointerPosition position;
  gdk_device_get_position_double(pointer, nullptr, &position.x, &position.y);
  return position;
}

Result<std::vector<capture::Monitor>> list_monitors() {
  GdkDisplay* display = default_display();
  if (display == nullptr) return make_error("no display connection is open");
  std::vector<capture::Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    if (geometry.width <= 0 || geometry.height <= 0) continue;
    monitors.push_back({geometry.x, geometry.y, static_cast<std::uint32_t>(geometry.width),
                        static_cast<std::uint32_t>(geometry.height),
                        static_cast<double>(gdk_monitor_get_scale_factor(monitor))});
  }
  return monitors;
}

Result<capture::Shot> grab(const capture::Monitor& monitor) {
  auto monitors = list_monitors();
  if (!monitors) return make_error(monitors.error());
  auto uri = request_screenshot_uri();
  if (!uri) return make_error(uri.error());

  std::unique_ptr<gchar, GFree> file(g_filename_from_uri(uri->c_str(), nullptr, nullptr));
  if (!file) return make_error("the screenshot portal returned an address that is not a local file: " + *uri);
  auto desktop = read_png_rgba(file.get());
  // The portal saves every screenshot as a file; the program keeps screens in memory only,
  // so the file is not left behind.
  g_unlink(file.get());
  if (!desktop) return make_error(desktop.error());

  auto area = monitor_area_in_desktop_image(*monitors, monitor, desktop->width, desktop->height);
  if (!area) return make_error("the monitor is not in the desktop's screenshot");
  capture::Shot shot;
  shot.width = area->width;
  shot.height = area->height;
  shot.rgba.resize(std::size_t{area->width} * area->height * 4);
  const std::size_t from_stride = std::size_t{desktop->width} * 4;
  const std::size_t row = std::size_t{area->width} * 4;
  for (std::uint32_t y = 0; y < area->height; ++y) {
    std::memcpy(shot.rgba.data() + row * y,
                desktop->rgba.data() + from_stride * (area->top + y) + std::size_t{area->left} * 4, row);
  }
  return shot;
}

}  // namespace lumiscribe::screen::portal
