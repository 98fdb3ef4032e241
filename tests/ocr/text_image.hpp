/*
 * Holds one cairo surface and its drawing context for the life of a canvas. The constructor paints
 * the background and then sets font and ink, put() adds text and can be chained, and write_png()
 * or rgba() takes out what has been drawn so far without changing it.
 */
#pragma once
// Renders black DejaVu Sans text on white with cairo, for feeding real Tesseract in tests.

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumiscribe::testing {

struct PlacedText {
  double x;         // left edge
  double baseline;  // y of the baseline
  std::string text;
};

// Rows follow one another without padding, four bytes per pixel, so the buffer holds width *
// height * 4 bytes.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

class TextCanvas {
 public:
  TextCanvas(int width, int height, double font_size = 32) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cr_ = cairo_create(surface_);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, font_size);
    cairo_set_source_rgb(cr_, 0, 0, 0);
  }
  // A copy would hold the same two cairo handles, and both destructors would release them.
  TextCanvas(const TextCanvas&) = delete;
  TextCanvas& operator=(const TextCanvas&) = delete;
  ~TextCanvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }

  TextCanvas& put(const PlacedText& placed) {
    cairo_move_to(cr_, placed.x, placed.baseline);
    cairo_show_text(cr_, placed.text.c_str());
    return *this;
  }

  void write_png(const std::filesystem::path& file) {
    cairo_surface_flush(surface_);
    if (cairo_surface_write_to_png(surface_, file.c_str()) != CAIRO_STATUS_SUCCESS) {
      throw std::runtime_error("cannot write " + file.string());
    }
  }

  // Straight RGBA (the canvas is opaque, so premultiplication changes nothing).
  RgbaImage rgba() {
    // Finishes any pending drawing before the pixel memory is read directly.
    cairo_surface_flush(surface_);
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(cairo_image_surface_get_width(surface_));
    image.height = static_cast<std::uint32_t>(cairo_image_surface_get_height(surface_));
    // Cairo sets the length of a row in bytes, so row starts are computed from it and not from the
    // width.
    const int stride = cairo_image_surface_get_stride(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    image.rgba.resize(std::size_t{image.width} * image.height * 4);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(stride) * y);  // NOLINT
      for (std::uint32_t x = 0; x < image.width; ++x) {
        // Cairo stores the pixel as one 32-bit number in the machine's byte order with alpha on
        // top, so shifts work on any machine: 0xFF102030 gives 10, 20, 30, FF.
        std::uint32_t argb = row[x];
        std::uint8_t* out = &image.rgba[(std::size_t{y} * image.width + x) * 4];
        out[0] = static_cast<std::uint8_t>(argb >> 16);
        out[1] = static_cast<std::uint8_t>(argb >> 8);
        out[2] = static_cast<std::uint8_t>(argb);
        out[3] = static_cast<std::uint8_t>(argb >> 24);
      }
    }
    return image;
  }

 private:
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

}  // namespace lumiscribe::testing
