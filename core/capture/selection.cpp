/*
 * Turns a rectangle drawn on the page into recognised text. The held shot is passed by value
 * through mapping and cropping, then goes to the recogniser as PNG bytes. Each large buffer is
 * released as soon as the next step no longer needs it, so the slow recognition runs with little
 * more than the encoded crop in memory. The first step that fails ends the chain, and its error is
 * returned.
 */
#include "capture/selection.hpp"

#include <atomic>
#include <cmath>

#include "capture/png.hpp"
#include "system/files.hpp"

namespace lumiscribe::capture {
namespace {

constexpr std::uint32_t kMinimumSide = 4;

// Gives each work file its own name, so that a selection still being recognised when the
// next one starts never shares a file with it.
std::atomic<unsigned long long> work_file_counter{0};

// Casting a double outside the target's range is undefined behaviour, so both ends are handled
// before the cast.
std::uint32_t saturate_u32(double value) {
  if (!(value > 0)) return 0;  // negative, zero and NaN
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

std::uint32_t scaled(double value, double scale) { return saturate_u32(std::round(value * scale)); }

}  // namespace

void to_json(nlohmann::ordered_json& j, const SelectionResult& result) {
  j = nlohmann::ordered_json::object();
  j["lines"] = result.lines;
  j["width"] = result.width;
  j["height"] = result.height;
}

Result<PixelRect> map_selection(const SelectionRect& rect, double view_width, std::uint32_t shot_width,
                                std::uint32_t shot_height) {
  const double scale = static_cast<double>(shot_width) / view_width;
  PixelRect area;
  area.left = scaled(rect.x, scale);
  area.top = scaled(rect.y, scale);
  // Unsigned subtraction would wrap for a start beyond the edge; zero room makes the size check
  // refuse it instead. With scale 2 on a 2560 pixel wide shot, x 100.3 maps to 201 and leaves
  // 2359, so a mapped width of 2400 is cut to 2359.
  const std::uint32_t room_right = area.left > shot_width ? 0 : shot_width - area.left;
  const std::uint32_t room_below = area.top > shot_height ? 0 : shot_height - area.top;
  area.width = std::min(room_right, scaled(rect.w, scale));
  area.height = std::min(room_below, scaled(rect.h, scale));
  if (area.width < kMinimumSide || area.height < kMinimumSide) return make_error("The selection is too small");
  return area;
}

Result<SelectionResult> capture_selection(std::optional<Shot> taken, const SelectionRect& rect, double view_width) {
  if (!taken) return make_error("No screenshot is held");
  auto area = map_selection(rect, view_width, taken->width, taken->height);
  if (!area) return make_error(area.error());
  // The first operand makes this a size_t product. In 32 bits, 32768 x 32768 x 4 would wrap to 0
  // and let a short buffer through to crop.
  if (taken->rgba.size() < std::size_t{taken->width} * taken->height * 4) {
    return make_error("the held screenshot is incomplete");
  }

  Shot region = crop(*taken, *area);
  taken.reset();  // the full screen is not needed during the slow recognition
  auto png = encode_png(region);
  region = Shot{};
  if (!png) return make_error("cannot write the capture: " + png.error());

  auto lines = ocr::recognise_png(system::byte_view(*png),
                                  {"captures", "region", work_file_counter.fetch_add(1), "cannot write the capture"});
  if (!lines) return make_error(lines.error());
  // The size comes from the area because region has already been emptied.
  return SelectionResult{std::move(lines).value(), area->width, area->height};
}

Result<SelectionResult> capture_selection(CaptureState& state, const SelectionRect& rect, double view_width) {
  return capture_selection(state.take(), rect, view_width);
}

}  // namespace lumiscribe::capture
