#pragma once
// Cutting the user's selection out of the held screenshot and recognising its text.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "capture/shot.hpp"
#include "ocr/ocr.hpp"
#include "system/result.hpp"

namespace lumiscribe::capture {

// The selection in the overlay page's CSS pixels; mapped to a PixelRect of the screenshot.
using SelectionRect = Rect;

struct SelectionResult {
  std::vector<ocr::OcrLineOut> lines;
  std::uint32_t width = 0;  // of the recognised area, in screenshot pixels
  std::uint32_t height = 0;
};

// {"lines": [...], "width": ..., "height": ...}
void to_json(nlohmann::ordered_json& j, const SelectionResult& result);

// Scales the page rectangle by shot_width / view_width (one factor for both axes), rounds
// halves away from zero, saturates to 0..4294967295 (NaN becomes 0) and cuts the area at the
// right and bottom edges. Fails with "The selection is too small" below 4 pixels either way.
Result<PixelRect> map_selection(const SelectionRect& rect, double view_width, std::uint32_t shot_width,
                                std::uint32_t shot_height);

// Copies the area out of the shot; map_selection's areas always lie inside it.
using lumiscribe::crop;

// The `capture_selection` command over a shot already taken out of CaptureState (nullopt when
// none was held): maps and crops the area, frees the full shot, writes the crop to its own
// work file in the cache folder's "captures" directory, recognises it and deletes the file
// whatever the outcome. Blocking: call it from a worker thread.
Result<SelectionResult> capture_selection(std::optional<Shot> taken, const SelectionRect& rect, double view_width);

// Takes the shot out of `state` (holding its lock only for that) and runs the above.
Result<SelectionResult> capture_selection(CaptureState& state, const SelectionRect& rect, double view_width);

}  // namespace lumiscribe::capture
