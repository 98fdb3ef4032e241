/*
 * Reads the monitors, the pointer and the pixels of the screen from an X server through xcb.
 * Queries and grabs run inside on_kept_connection, which locks the process-wide SharedCache and
 * lends them its connection. A grab clips the monitor to the root window, works out how pixels are
 * laid out, fetches the image through shared memory or with a plain GetImage, and converts it to
 * RGBA. The shared-memory segment stays in the cache for the next grab.
 */
#include "shell/screen/x11.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumiscribe::screen::x11 {
namespace {

struct FreeReply {
  void operator()(void* reply) const {
    std::free(reply);
  }  // NOLINT(cppcoreguidelines-no-malloc): xcb allocates with malloc
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// xcb gives neither a reply nor an error when the connection breaks, so a null error is read as a
// lost connection.
std::string request_error(const std::string& what, const xcb_generic_error_t* error) {
  if (error == nullptr) return what + " failed: the X connection was lost";
  return what + " failed (X error " + std::to_string(error->error_code) + ")";
}

class Connection {
 public:
  static Result<Connection> open() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return make_error("no X display is set (DISPLAY is empty)");
    int screen_number = 0;
    // xcb_connect returns an object even when it fails, and that one needs xcb_disconnect too.
    // Failure therefore shows in xcb_connection_has_error and not as a null pointer.
    std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(nullptr, &screen_number));
    if (int code = xcb_connection_has_error(c.get()); code != 0) {
      std::string reason = code == XCB_CONN_CLOSED_PARSE_ERR        ? "the display name is invalid"
                           : code == XCB_CONN_CLOSED_INVALID_SCREEN ? "the screen does not exist"
                                                                    : "the connection failed";
      return make_error("cannot connect to the X display \"" + std::string(display) + "\": " + reason);
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
    // Screens can only be reached by stepping through the list: ":0.1" asks for screen 1, one step
    // on. If `rem` drops to 0, the server has fewer screens than that.
    for (int i = 0; i < screen_number && roots.rem > 0; ++i) xcb_screen_next(&roots);
    if (roots.rem == 0) return make_error("the X display \"" + std::string(display) + "\" has no such screen");
    return Connection(std::move(c), roots.data);
  }

  [[nodiscard]] xcb_connection_t* get() const { return c_.get(); }
  [[nodiscard]] const xcb_screen_t& screen() const { return *screen_; }
  [[nodiscard]] xcb_window_t root() const { return screen_->root; }

 private:
  Connection(std::unique_ptr<xcb_connection_t, Disconnect> c, xcb_screen_t* screen)
      : c_(std::move(c)), screen_(screen) {}
  std::unique_ptr<xcb_connection_t, Disconnect> c_;
  // Points into the setup data owned by the connection, so it is valid as long as c_ is. Moving a
  // Connection leaves that data in place.
  xcb_screen_t* screen_;
};

// How the root window's pixels are laid out in a ZPixmap image.
struct PixelFormat {
  unsigned bits_per_pixel = 0;
  // In bits, like bits_per_pixel: each row is filled up to a multiple of this.
  unsigned scanline_pad = 0;
  bool lsb_first = true;
  std::uint32_t mask[3] = {};  // red, green, blue
};

// Combines three parts of the setup data: the byte order, the pixmap format for the root's depth
// and the colour masks of the root's visual. Depth and pixel size are different things: a depth of
// 24 is commonly stored in 32 bits.
Result<PixelFormat> root_pixel_format(const Connection& connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection.get());
  const xcb_screen_t& screen = connection.screen();
  PixelFormat format;
  format.lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == screen.root_depth) {
      format.bits_per_pixel = it.data->bits_per_pixel;
      format.scanline_pad = it.data->scanline_pad;
    }
  }
  // convert_to_rgba builds pixels from whole bytes. The check also catches the 0 left when no
  // format matches the root's depth.
  if (format.bits_per_pixel != 16 && format.bits_per_pixel != 24 && format.bits_per_pixel != 32) {
    return make_error("unsupported pixel size of " + std::to_string(format.bits_per_pixel) + " bits");
  }
  for (auto depth = xcb_screen_allowed_depths_iterator(&screen); depth.rem > 0; xcb_depth_next(&depth)) {
    for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem > 0; xcb_visualtype_next(&visual)) {
      if (visual.data->visual_id != screen.root_visual) continue;
      // In a colour-mapped visual a pixel is an index into a palette, so masks cannot take colours
      // out of it.
      if (visual.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) {
        return make_error("the screen uses a colour-mapped visual, which is not supported");
      }
      format.mask[0] = visual.data->red_mask;
      format.mask[1] = visual.data->green_mask;
      format.mask[2] = visual.data->blue_mask;
      return format;
    }
  }
  return make_error("the screen's visual was not found");
}

// The row length in bytes, rounded up to the padding. Five pixels of 24 bits are 120 bits; padded
// to 32 they become 128 bits, or 16 bytes. A padding of at least 8 rules out a division by zero,
// and size_t keeps the product from overflowing 32 bits.
std::size_t row_stride(const PixelFormat& format, std::uint32_t width) {
  const std::size_t pad = std::max(format.scanline_pad, 8u);
  return (std::size_t{width} * format.bits_per_pixel + pad - 1) / pad * pad / 8;
}

// One colour channel taken out of a pixel value by its mask and widened to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  std::uint32_t max = 0;

  // The shift is the number of zero bits below the mask, and `max` is the largest value the
  // channel can hold: 0xF800 gives a shift of 11 and a max of 31. A zero mask must return early,
  // as the loop would never find a set bit.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1u) == 0) ++shift;
    max = mask >> shift;
  }
  [[nodiscard]] std::uint8_t operator()(std::uint32_t pixel) const {
    if (max == 0) return 0;
    const std::uint64_t value = (pixel & mask) >> shift;
    // Scales 0..max to 0..255, and adding half of `max` rounds to nearest. With a max of 31, the
    // value 16 gives (4080 + 15) / 31 = 132 and 31 gives 255. The 64-bit value leaves room for
    // wide masks.
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
  }
};

// `stride` is the source's row length with its padding, while `out` is written without gaps and
// must hold width * height * 4 bytes. Alpha is set to 0xFF throughout, since the masks describe no
// alpha channel.
void convert_to_rgba(const std::uint8_t* source, std::size_t stride, std::uint32_t width, std::uint32_t height,
                     const PixelFormat& format, std::uint8_t* out) {
  const bool byte_channels = format.bits_per_pixel == 32 && format.lsb_first;
  // Common little-endian layouts, copied byte by byte.
  if (byte_channels && format.mask[0] == 0xFF0000 && format.mask[1] == 0xFF00 && format.mask[2] == 0xFF) {
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* in = source + stride * y;
      for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
        // With the red mask 0xFF0000 in little-endian order, memory holds blue, green, red and an
        // unused byte, so red and blue change places.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 0xFF;
      }
    }
    return;
  }
  if (byte_channels && format.mask[0] == 0xFF && format.mask[1] == 0xFF00 && format.mask[2] == 0xFF0000) {
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* in = source + stride * y;
      for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
        // In this layout the bytes already stand in the order red, green, blue; only the fourth is
        // replaced.
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 0xFF;
      }
    }
    return;
  }
  const Channel red(format.mask[0]);
  const Channel green(format.mask[1]);
  const Channel blue(format.mask[2]);
  const unsigned bytes = format.bits_per_pixel / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = source + stride * y;
    for (std::uint32_t x = 0; x < width; ++x, in += bytes, out += 4) {
      std::uint32_t pixel = 0;
      for (unsigned b = 0; b < bytes; ++b) {
        // Puts the pixel together by the server's byte order, whatever the order of this machine.
        // The bytes F8 00 make 0xF800 when the most significant byte comes first, and 0x00F8
        // otherwise.
        const unsigned position = format.lsb_first ? b : bytes - 1 - b;
        pixel |= std::uint32_t{in[b]} << (8 * position);
      }
      out[0] = red(pixel);
      out[1] = green(pixel);
      out[2] = blue(pixel);
      out[3] = 0xFF;
    }
  }
}

// A rectangle in the integer types of the X protocol's image requests. area_on_root makes it,
// already clipped to the root window.
struct Area {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// A System V segment attached both here and in the X server; detached from both on exit.
class SharedSegment {
 public:
  // A failing step stores its text in error_ and leaves attached_ false, so ok() must be asked
  // before the segment is used. The members set up to that point tell the destructor what there is
  // to undo.
  SharedSegment(xcb_connection_t* c, std::size_t size) : c_(c) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (extension == nullptr || extension->present == 0) {
      error_ = "the X server does not offer MIT-SHM";
      return;
    }
    id_ = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id_ < 0) {
      error_ = std::string("shmget: ") + std::strerror(errno);
      return;
    }
    void* address = ::shmat(id_, nullptr, 0);
    // shmat reports failure with this value, not with null.
    if (address == reinterpret_cast<void*>(-1)) {  // NOLINT(performance-no-int-to-ptr)
      error_ = std::string("shmat: ") + std::strerror(errno);
      ::shmctl(id_, IPC_RMID, nullptr);
      return;
    }
    address_ = static_cast<std::uint8_t*>(address);
    segment_ = xcb_generate_id(c);
    // The checked request waits for the server's verdict, so the segment is not marked for removal
    // while the attach is still under way. The final 0 asks for write access, which the server
    // needs to store the image.
    Reply<xcb_generic_error_t> attach_error(xcb_request_check(c, xcb_shm_attach_checked(c, segment_, id_, 0)));
    // Both sides are attached now (or the server refused): the segment goes when both detach.
    ::shmctl(id_, IPC_RMID, nullptr);
    if (attach_error) {
      // A server on another host or in another IPC namespace cannot see the segment.
      error_ = request_error("attaching shared memory", attach_error.get());
      return;
    }
    attached_ = true;
  }
  // A copy would detach the same segment twice.
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;
  // The local mapping also exists when the server refused to attach, so the two are undone
  // separately. The connection must still be open here.
  ~SharedSegment() {
    if (attached_) xcb_shm_detach(c_, segment_);
    if (address_ != nullptr) ::shmdt(address_);
  }

  [[nodiscard]] bool ok() const { return attached_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] xcb_shm_seg_t segment() const { return segment_; }
  [[nodiscard]] const std::uint8_t* data() const { return address_; }

 private:
  // Borrowed: whoever owns the segment keeps the connection alive longer.
  xcb_connection_t* c_;
  int id_ = -1;
  std::uint8_t* address_ = nullptr;
  xcb_shm_seg_t segment_ = 0;
  bool attached_ = false;
  std::string error_;
};

// A connection and shared-memory segment kept from one grab to the next. Fresh shared pages
// cost a page fault per 4 KiB on both sides of the transfer, which on virtual machines
// outweighs everything else in a full-screen grab; a kept segment makes later captures
// several times faster. Holds the size of the largest monitor grabbed so far.
struct SharedCache {
  std::mutex mutex;
  // The value of DISPLAY the connection was opened for; a different one forces a new connection.
  std::string display;
  std::optional<Connection> connection;
  std::unique_ptr<SharedSegment> segment;  // declared after the connection: destroyed first
  // Bytes in `segment`, 0 when there is none.
  std::size_t size = 0;

  // The segment goes first because its destructor sends a detach request over the connection.
  void reset() {
    segment.reset();
    size = 0;
    connection.reset();
    display.clear();
  }
};

SharedCache& shared_cache() {
  static SharedCache cache;
  return cache;
}

// Fills `out` through shared memory; an error means the transfer is not available.
// The cache's mutex must be held.
Status grab_shared(SharedCache& cache, const Area& area, const PixelFormat& format, Shot& out) {
  const Connection& connection = *cache.connection;
  const std::size_t stride = row_stride(format, area.width);
  const std::size_t needed = stride * area.height;
  // The segment only grows. At 32 bits a 1920x1080 grab needs 8,294,400 bytes, and a later one of
  // 1280x720, with 3,686,400, uses the same segment.
  if (!cache.segment || cache.size < needed) {
    // The old segment is freed before the new one is made, so the two never take up memory
    // together. If the new one fails, the cache is left empty but consistent.
    cache.segment.reset();
    cache.size = 0;
    auto segment = std::make_unique<SharedSegment>(connection.get(), needed);
    if (!segment->ok()) return make_error(segment->error());
    cache.segment = std::move(segment);
    cache.size = needed;
  }
  xcb_generic_error_t* raw_error = nullptr;
  // The server writes the pixels into the segment and the reply carries only their description.
  // Waiting for it is what makes the segment ready to read.
  Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
      connection.get(),
      xcb_shm_get_image(connection.get(), connection.root(), area.x, area.y, area.width, area.height, ~0u,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, cache.segment->segment(), 0),
      &raw_error));
  Reply<xcb_generic_error_t> error(raw_error);
  if (!reply) return make_error(request_error("reading the screen through shared memory", error.get()));
  // Past a short image the kept segment could still hold pixels of an earlier grab.
  if (reply->size < needed) return make_error("the X server returned a short image");
  convert_to_rgba(cache.segment->data(), stride, area.width, area.height, format, out.rgba.data());
  return ok_status();
}

// Here the pixels travel inside the reply, through the connection itself. That is slower, but
// needs only the core protocol, so it also works where memory cannot be shared.
Status grab_plain(const Connection& connection, const Area& area, const PixelFormat& format, Shot& out) {
  xcb_generic_error_t* raw_error = nullptr;
  Reply<xcb_get_image_reply_t> reply(
      xcb_get_image_reply(connection.get(),
                          xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, connection.root(), area.x, area.y,
                                        area.width, area.height, ~0u),
                          &raw_error));
  Reply<xcb_generic_error_t> error(raw_error);
  if (!reply) return make_error(request_error("reading the screen", error.get()));
  const std::size_t stride = row_stride(format, area.width);
  // The conversion reads stride * height bytes, so a shorter reply would be read past its end.
  if (static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < stride * area.height) {
    return make_error("the X server returned a short image");
  }
  convert_to_rgba(xcb_get_image_data(reply.get()), stride, area.width, area.height, format, out.rgba.data());
  return ok_status();
}

// Tries three sources in turn, each only when the ones before gave no monitor: RandR's monitor
// list, its CRTCs, then the root window as one monitor. The scale is 1.0 in all of them, as X
// positions and sizes are already in pixels.
Result<std::vector<Monitor>> monitors_of(const Connection& connection) {
  xcb_connection_t* c = connection.get();
  std::vector<Monitor> monitors;

  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
  if (randr != nullptr && randr->present != 0) {
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    // The server answers with the version it will speak, which may be lower than the 1.5 asked
    // for. GetMonitors exists only from 1.5 on.
    if (version && (version->major_version > 1 || version->minor_version >= 5)) {
      Reply<xcb_randr_get_monitors_reply_t> reply(
          xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection.root(), 1), nullptr));
      if (reply) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
          if (it.data->width == 0 || it.data->height == 0) continue;
          monitors.push_back({it.data->x, it.data->y, it.data->width, it.data->height, 1.0});
        }
      }
    }
    // Also reached when a newer server's monitor list failed or came back empty.
    if (monitors.empty() && version) {
      // Servers before RandR 1.5: one monitor per active CRTC.
      Reply<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
          c, xcb_randr_get_screen_resources_current(c, connection.root()), nullptr));
      if (resources) {
        const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
        const int count = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
        std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
        cookies.reserve(static_cast<std::size_t>(std::max(count, 0)));
        // All requests go out before the first reply is awaited, which costs about one round trip
        // instead of one per CRTC.
        for (int i = 0; i < count; ++i) {
          cookies.push_back(xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp));
        }
        for (auto cookie : cookies) {
          Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(c, cookie, nullptr));
          // A CRTC without a mode is switched off and shows nothing.
          if (crtc && crtc->mode != XCB_NONE && crtc->width > 0 && crtc->height > 0) {
            monitors.push_back({crtc->x, crtc->y, crtc->width, crtc->height, 1.0});
          }
        }
      }
    }
  }
  if (monitors.empty()) {
    // No RandR: the whole root window, at its current size.
    Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c, xcb_get_geometry(c, connection.root()), nullptr));
    if (!root) return make_error("reading the screen size failed: the X connection was lost");
    monitors.push_back({0, 0, root->width, root->height, 1.0});
  }
  return monitors;
}

// The part of the monitor that lies on the root window, at the root's current size (the
// connection's setup data goes stale when the screen is resized).
Result<Area> area_on_root(const Connection& connection, const Monitor& monitor) {
  xcb_generic_error_t* raw_error = nullptr;
  Reply<xcb_get_geometry_reply_t> root(
      xcb_get_geometry_reply(connection.get(), xcb_get_geometry(connection.get(), connection.root()), &raw_error));
  Reply<xcb_generic_error_t> error(raw_error);
  if (!root) return make_error(request_error("reading the screen size", error.get()));
  // Computed in 64 bits so that position plus width cannot overflow. A monitor 1920 wide at x -100
  // on a root of the same width keeps 0 to 1820, so the shot is narrower than the monitor.
  const std::int64_t left = std::max<std::int64_t>(monitor.x, 0);
  const std::int64_t top = std::max<std::int64_t>(monitor.y, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{monitor.x} + monitor.width, root->width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{monitor.y} + monitor.height, root->height);
  if (right <= left || bottom <= top) return make_error("the monitor lies outside the X screen");
  return Area{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::uint16_t>(right - left),
              static_cast<std::uint16_t>(bottom - top)};
}

// Sizes the buffer for four bytes per pixel; the grab functions write into it and do not enlarge
// it.
Shot empty_shot(const Area& area) {
  Shot shot;
  shot.width = area.width;
  shot.height = area.height;
  shot.rgba.resize(std::size_t{area.width} * area.height * 4);
  return shot;
}

// kGetImage skips shared memory, and kSharedMemory reports its failure instead of falling back.
// Any other value tries shared memory first and then the plain request.
Result<Shot> grab_area(SharedCache& cache, const Monitor& monitor, Transfer transfer) {
  const Connection& connection = *cache.connection;
  auto area = area_on_root(connection, monitor);
  if (!area) return make_error(area.error());
  auto format = root_pixel_format(connection);
  if (!format) return make_error(format.error());
  Shot shot = empty_shot(*area);
  if (transfer != Transfer::kGetImage) {
    auto shared = grab_shared(cache, *area, *format, shot);
    if (shared) return shot;
    // Not offered, refused (remote or sandboxed server) or failed: do not keep the segment.
    cache.segment.reset();
    cache.size = 0;
    // On a dead connection the plain request would fail as well. Returning now lets
    // on_kept_connection reconnect and run the whole grab again.
    if (transfer == Transfer::kSharedMemory || xcb_connection_has_error(connection.get()) != 0) {
      return make_error(shared.error());
    }
  }
  auto plain = grab_plain(connection, *area, *format, shot);
  if (!plain) return make_error(plain.error());
  return shot;
}

// Runs `request` on the kept connection to $DISPLAY, opening it when there is none, the
// display changed or it broke. A request that finds the connection dead is tried once more
// on a new one: a restarted server may reuse the display name.
template <typename Request>
auto on_kept_connection(Request&& request) -> decltype(request(std::declval<SharedCache&>())) {
  SharedCache& cache = shared_cache();
  // Held for the whole request, retry included. The mutex is not recursive, so `request` must not
  // call on_kept_connection or release_cached_resources.
  std::lock_guard lock(cache.mutex);
  const char* variable = std::getenv("DISPLAY");
  const std::string display = variable != nullptr ? variable : "";
  for (int attempt = 0;; ++attempt) {
    if (!cache.connection || cache.display != display || xcb_connection_has_error(cache.connection->get()) != 0) {
      cache.reset();
      auto connection = Connection::open();
      // The cache was emptied above, so after a failed attempt the next call starts afresh.
      if (!connection) return make_error(connection.error());
      cache.connection.emplace(std::move(connection).value());
      cache.display = display;
    }
    auto result = request(cache);
    // An X error leaves the connection usable, so such a failure is returned without a second try.
    // Only a broken connection leads on to the lines below.
    if (xcb_connection_has_error(cache.connection->get()) == 0) return result;
    cache.reset();
    // Attempts count from 0, so `request` runs twice at most. The dead connection has been dropped
    // by now in either case.
    if (attempt == 1) return result;
  }
}

}  // namespace

// Opens a connection of its own and closes it at once; the cache and its mutex are not touched.
bool display_usable() { return Connection::open().ok(); }

Result<PointerPosition> pointer_position() {
  return on_kept_connection([](SharedCache& cache) -> Result<PointerPosition> {
    const Connection& connection = *cache.connection;
    xcb_generic_error_t* raw_error = nullptr;
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(connection.get(), xcb_query_pointer(connection.get(), connection.root()), &raw_error));
    Reply<xcb_generic_error_t> error(raw_error);
    if (!reply) return make_error(request_error("querying the pointer", error.get()));
    // Relative to the root window's origin, the same coordinates in which monitors_of reports
    // positions.
    return PointerPosition{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
  });
}

Result<std::vector<Monitor>> list_monitors() {
  return on_kept_connection([](SharedCache& cache) { return monitors_of(*cache.connection); });
}

Result<Shot> grab(const Monitor& monitor, Transfer transfer) {
  // Capturing by reference is enough, because the lambda has finished running when this returns.
  return on_kept_connection([&](SharedCache& cache) { return grab_area(cache, monitor, transfer); });
}

// Waits for a running request to finish, since that holds the mutex. The next query or grab opens
// a new connection.
void release_cached_resources() {
  SharedCache& cache = shared_cache();
  std::lock_guard lock(cache.mutex);
  cache.reset();
}

}  // namespace lumiscribe::screen::x11
