/*
 * Acts as a separate X client beside the code under test. The constructor looks up the channel
 * masks of the root visual, paint() uses them to turn colours into pixel values and appends the
 * rectangle to a list, and expected() answers from that list alone, without asking the server.
 * paint() may leave its requests queued, so sync() must follow before another client looks;
 * paint_test_pattern() and warp_pointer() do that themselves.
 */
#pragma once
// Paints rectangles straight onto an X server's root window and knows which colour each
// pixel should then have, for comparing grabbed screens.

#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumiscribe::testing {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct PaintedRect {
  int x, y, width, height;
  Rgb colour;
};

class XPainter {
 public:
  explicit XPainter(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    // xcb_connect gives back an object even when it fails, so the error shows only here and not as
    // a null pointer.
    if (xcb_connection_has_error(c_) != 0) throw std::runtime_error("cannot connect to " + display);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    // The screen holds just the id of its root visual; the masks sit in the visual's own record,
    // listed under its depth.
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem > 0; xcb_depth_next(&d)) {
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
        if (v.data->visual_id == screen_->root_visual) {
          masks_ = {v.data->red_mask, v.data->green_mask, v.data->blue_mask};
        }
      }
    }
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, screen_->root, 0, nullptr);
  }
  XPainter(const XPainter&) = delete;
  XPainter& operator=(const XPainter&) = delete;
  ~XPainter() { xcb_disconnect(c_); }

  [[nodiscard]] int width() const { return screen_->width_in_pixels; }
  [[nodiscard]] int height() const { return screen_->height_in_pixels; }
  [[nodiscard]] int depth() const { return screen_->root_depth; }

  // Channels of 0 or 255 map to exact pixel values at any depth; other values only at 24 bits.
  [[nodiscard]] std::uint32_t pixel(Rgb colour) const {
    std::uint32_t value = 0;
    const std::array<std::uint8_t, 3> channels{colour.r, colour.g, colour.b};
    for (int i = 0; i < 3; ++i) {
      std::uint32_t mask = masks_[i];
      // With no bit set, the search for the lowest one would not end.
      if (mask == 0) continue;
      int shift = 0;
      while (((mask >> shift) & 1u) == 0) ++shift;
      std::uint32_t max = mask >> shift;
      // Scales 0..255 to the channel's range, and the 127 makes it round to the nearest step: with
      // mask 0xF800, shift is 11 and max 31, so 255 gives 31 and 128 gives 4095 / 255 = 16.
      value |= ((channels[i] * max + 127) / 255) << shift;
    }
    return value;
  }

  void paint(const PaintedRect& rect) {
    painted_.push_back(rect);
    std::uint32_t foreground = pixel(rect.colour);
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &foreground);
    xcb_rectangle_t r{static_cast<std::int16_t>(rect.x), static_cast<std::int16_t>(rect.y),
                      static_cast<std::uint16_t>(rect.width), static_cast<std::uint16_t>(rect.height)};
    xcb_poly_fill_rectangle(c_, screen_->root, gc_, 1, &r);
  }

  // Eight vertical colour bands with markers in two corners and one mid-tone patch.
  void paint_test_pattern(bool mid_tones) {
    const std::array<Rgb, 8> bands{Rgb{0, 0, 0},     Rgb{255, 0, 0},   Rgb{0, 255, 0},   Rgb{0, 0, 255},
                                   Rgb{255, 255, 0}, Rgb{0, 255, 255}, Rgb{255, 0, 255}, Rgb{255, 255, 255}};
    // Rounded up so that eight bands reach the right edge: a width of 1366 gives 171, and 8 * 171
    // = 1368.
    const int band = (width() + 7) / 8;
    for (int i = 0; i < 8; ++i) paint({i * band, 0, band, height(), bands[i]});
    // The markers come after the bands, which would otherwise cover them: white on the black band,
    // red on the white one.
    paint({0, 0, 1, 1, {255, 255, 255}});
    paint({width() - 1, height() - 1, 1, 1, {255, 0, 0}});
    if (mid_tones) {
      paint({101, 77, 53, 31, {0x80, 0x40, 0x20}});
      paint({400, 300, 7, 9, {0x12, 0xAB, 0xF0}});
    }
    sync();
  }

  [[nodiscard]] Rgb expected(int x, int y) const {
    Rgb colour;
    for (const auto& r : painted_) {
      // There is no early exit: as on the screen, the latest rectangle wins, so 0,0 is white from
      // the marker and not black from the band.
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) colour = r.colour;
    }
    return colour;
  }

  void warp_pointer(int x, int y) {
    // With no source window and the root as target, the coordinates are absolute.
    xcb_warp_pointer(c_, XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                     static_cast<std::int16_t>(y));
    sync();
  }

  // Defines a RandR 1.5 monitor. Given the screen's output, it replaces the automatic monitor.
  void set_monitor(const char* name, int x, int y, int w, int h, bool take_output) {
    std::free(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
    std::vector<std::uint32_t> outputs;
    if (take_output) {
      auto* res = xcb_randr_get_screen_resources_current_reply(
          c_, xcb_randr_get_screen_resources_current(c_, screen_->root), nullptr);
      if (res != nullptr && xcb_randr_get_screen_resources_current_outputs_length(res) > 0) {
        outputs.push_back(xcb_randr_get_screen_resources_current_outputs(res)[0]);
      }
      std::free(res);
    }
    auto* atom_reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = atom_reply->atom;
    std::free(atom_reply);
    // Sent by hand: the generated xcb_randr_set_monitor miscomputes this request's length.
    struct {
      // xcb fills in these first four bytes when it sends the request. The fields below follow the
      // wire order and add up to 32 bytes without padding.
      std::uint8_t major = 0, minor = 0;
      std::uint16_t length = 0;
      std::uint32_t window, name;
      std::uint8_t primary = 0, automatic = 0;
      std::uint16_t noutput;
      std::int16_t x, y;
      std::uint16_t width, height;
      std::uint32_t width_mm = 300, height_mm = 200;
    } request{};
    request.window = screen_->root;
    request.name = atom;
    request.noutput = static_cast<std::uint16_t>(outputs.size());
    request.x = static_cast<std::int16_t>(x);
    request.y = static_cast<std::int16_t>(y);
    request.width = static_cast<std::uint16_t>(w);
    request.height = static_cast<std::uint16_t>(h);
    request.width_mm = 300;
    request.height_mm = 200;
    // xcb_send_request may use the two entries before the pointer it is given, so 0 and 1 stay
    // free and the data starts at 2.
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = outputs.data();
    parts[3].iov_len = outputs.size() * 4;
    xcb_protocol_request_t protocol{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 0};
    xcb_void_cookie_t cookie{xcb_send_request(c_, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
    // Waits for the server's answer, so the monitor exists once this method returns normally.
    if (auto* error = xcb_request_check(c_, cookie)) {
      std::free(error);
      throw std::runtime_error("SetMonitor failed");
    }
  }

  // The server handles one client's requests in order, so once this reply is here, the earlier
  // ones have been carried out.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_gcontext_t gc_ = 0;
  std::array<std::uint32_t, 3> masks_{};
  std::vector<PaintedRect> painted_;
};

}  // namespace lumiscribe::testing
