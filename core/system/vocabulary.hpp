#pragma once
// Plain words for screens and pictures, spoken by the platform layer and the capture alike.
// No dependencies, so neither side has to know the other to describe a monitor or a shot.

#include <cstdint>
#include <cstring>
#include <vector>

namespace lumiscribe {

// A rectangle in page (CSS) or logical pixels; x/y is its top-left corner.
struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// A rectangle of whole pixels inside an image.
struct PixelRect {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const PixelRect&) const = default;
};

// One monitor's pixels: width * height * 4 bytes, rows top to bottom, R G B A per pixel.
struct Shot {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Copies the area out of the shot. `area` must lie inside it.
inline Shot crop(const Shot& shot, const PixelRect& area) {
  Shot out{area.width, area.height, {}};
  const std::size_t row_bytes = std::size_t{area.width} * 4;
  const std::size_t stride = std::size_t{shot.width} * 4;
  out.rgba.resize(row_bytes * area.height);
  for (std::uint32_t row = 0; row < area.height; ++row) {
    const std::uint8_t* from = shot.rgba.data() + stride * (area.top + row) + std::size_t{area.left} * 4;
    std::memcpy(out.rgba.data() + row_bytes * row, from, row_bytes);
  }
  return out;
}

// A connected monitor as the screen-capture facility reports it: top-left corner in desktop
// coordinates, size, and the scale factor between its logical and physical pixels.
struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;

  bool operator==(const Monitor&) const = default;
};

// The pointer, in desktop pixels.
struct PointerPosition {
  double x = 0;
  double y = 0;
};

}  // namespace lumiscribe
