/*
 * Captures one monitor by having the desktop portal save a picture of the whole desktop and
 * cutting the monitor out of it. grab reads the layout from GDK, sends the request and, once an
 * answer names a local file, starts a worker thread that decodes, deletes and crops it. The
 * finished shot is posted back to the main loop, where `done` receives it. Failures on the way end
 * in the same callback as an error text.
 */
#include "shell/screen/portal.hpp"

#include <gdk/gdk.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "shell/main_loop.hpp"
#include "shell/portal.hpp"

namespace lumiscribe::screen::portal {
namespace {

// A prompt shown by the desktop may wait for the user; past this the session gives up.
constexpr std::chrono::seconds kAnswerTimeout{120};

Result<Shot> read_png_rgba(const std::string& file) {
  png_image image;
  // libpng's simplified interface requires a zeroed structure with its version set before reading
  // begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
    return make_error(std::string("cannot read the screenshot: ") + image.message);
  }
  // Setting the format after the header is read makes libpng convert whatever the file holds to
  // 8-bit RGBA. It also fixes the buffer size below: 1920x1080 takes 8,294,400 bytes.
  image.format = PNG_FORMAT_RGBA;
  Shot shot;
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

// Worker thread: the desktop image's file, decoded, deleted and cut down to the monitor.
Result<Shot> monitor_from_file(const std::string& file, const std::vector<Monitor>& monitors, const Monitor& monitor) {
  auto desktop = read_png_rgba(file);
  // The portal saves every screenshot as a file; the program keeps screens in memory only,
  // so the file is not left behind.
  ::unlink(file.c_str());
  // Checked only after the deletion, so a file that could not be decoded is removed as well.
  if (!desktop) return make_error(desktop.error());
  auto area = monitor_area_in_desktop_image(monitors, monitor, desktop->width, desktop->height);
  if (!area) return make_error("the monitor is not in the desktop's screenshot");
  return crop(*desktop, *area);
}

Result<std::string> local_file(const std::string& uri) {
  shell::GCharPtr file(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  if (!file) return make_error("the screenshot portal returned an address that is not a local file: " + uri);
  return std::string(file.get());
}

}  // namespace

// The token must be the one in RequestCall::token, from which the path of the answer is built.
shell::GVariantPtr screenshot_parameters(const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  // The "a{sv}" format consumes the builder, so it is neither ended nor cleared here.
  return shell::portal::take(g_variant_new("(sa{sv})", "", &options));
}

Result<std::string> screenshot_uri(std::uint32_t code, GVariant* results) {
  if (code == 1 || code == 2) return make_error(kRefused);
  if (code != 0) return make_error("the screenshot portal reported a failure");
  const gchar* uri = nullptr;
  // "&s" borrows the text from `results`, hence the copy on return. The lookup also fails when
  // "uri" is not a string.
  if (results == nullptr || !g_variant_lookup(results, "uri", "&s", &uri)) {
    return make_error("the screenshot portal returned no image");
  }
  return std::string(uri);
}

// Two 1920x1080 monitors side by side form a box of 3840x1080. In an image of 7680x2160 both
// factors are 2, so the second monitor, at x 1920, becomes 3840x2160 pixels at (3840, 0).
std::optional<PixelRect> monitor_area_in_desktop_image(const std::vector<Monitor>& monitors, const Monitor& monitor,
                                                       std::uint32_t image_width, std::uint32_t image_height) {
  if (monitors.empty()) return std::nullopt;
  // Starts from a real monitor and not from zero, since the layout need not touch the origin.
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
  // Keeps the divisions below from dividing by zero.
  if (max_x <= min_x || max_y <= min_y) return std::nullopt;
  const double fx = image_width / (max_x - min_x);
  const double fy = image_height / (max_y - min_y);
  const double left = std::clamp(std::round((monitor.x - min_x) * fx), 0.0, double(image_width));
  const double top = std::clamp(std::round((monitor.y - min_y) * fy), 0.0, double(image_height));
  // The far edge is rounded, not the size, so neighbours share an edge without gap or overlap. At
  // a factor of 1.5, an edge at 1367 gives 2050.5 and rounds to 2051 for both monitors.
  const double right = std::clamp(std::round((monitor.x - min_x + monitor.width) * fx), 0.0, double(image_width));
  const double bottom = std::clamp(std::round((monitor.y - min_y + monitor.height) * fy), 0.0, double(image_height));
  if (right <= left || bottom <= top) return std::nullopt;
  return PixelRect{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                   static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

Result<PointerPosition> pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return make_error("no display connection is open");
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return make_error("the session has no pointer");
  PointerPosition position;
  gdk_device_get_position_double(pointer, nullptr, &position.x, &position.y);
  return position;
}

Result<std::vector<Monitor>> list_monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return make_error("no display connection is open");
  std::vector<Monitor> monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    // Monitors without an area are left out. The list may end up empty, which is not an error
    // here.
    if (geometry.width <= 0 || geometry.height <= 0) continue;
    monitors.push_back({geometry.x, geometry.y, static_cast<std::uint32_t>(geometry.width),
                        static_cast<std::uint32_t>(geometry.height),
                        static_cast<double>(gdk_monitor_get_scale_factor(monitor))});
  }
  return monitors;
}

void grab(const Monitor& monitor, ShotCallback done) {
  // The layout is read now, on the calling thread, because GDK is not to be used from the worker.
  auto monitors = list_monitors();
  if (!monitors) {
    done(make_error(monitors.error()));
    return;
  }
  shell::portal::RequestCall call;
  call.interface = "org.freedesktop.portal.Screenshot";
  call.method = "Screenshot";
  call.token = shell::portal::next_token();
  call.parameters = screenshot_parameters(call.token);
  call.answer_timeout = kAnswerTimeout;
  // The callback owns copies of all it needs, since grab returns long before the desktop answers.
  shell::portal::send_request(std::move(call), [monitors = std::move(*monitors), monitor,
                                                done = std::move(done)](shell::portal::Answer answer) {
    using Status = shell::portal::Answer::Status;
    switch (answer.status) {
      case Status::NoBus:
        done(make_error("cannot reach the session bus: " + answer.error));
        return;
      case Status::CallFailed:
        done(make_error("the screenshot portal is not available: " + answer.error));
        return;
      case Status::TimedOut:
        done(make_error("the screenshot portal did not answer"));
        return;
      // This only means that a Response came; its code can still report a refusal or a failure.
      case Status::Answered:
        break;
    }
    auto uri = screenshot_uri(answer.response.code, answer.response.results.get());
    if (!uri) {
      // Passed on without a prefix: is_refusal recognises a refusal by comparing the whole text
      // with kRefused.
      done(make_error(uri.error()));
      return;
    }
    auto file = local_file(*uri);
    if (!file) {
      done(make_error(file.error()));
      return;
    }
    // Decoding a whole desktop takes tens of milliseconds: not on the main loop.
    std::thread([file = *file, monitors, monitor, done] {
      auto shot = monitor_from_file(file, monitors, monitor);
      // The worker must not run `done` itself, as callers expect it on the main loop. The lambda
      // is mutable so that the pixels are moved out, not copied.
      shell::post_to_main([done, shot = std::move(shot)]() mutable { done(std::move(shot)); });
    }).detach();
  });
}

}  // namespace lumiscribe::screen::portal
