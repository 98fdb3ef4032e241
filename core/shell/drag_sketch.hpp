#pragma once
// The shell's own drawing of a drag over a frozen screen, shown from a window's first frame until
// its page draws the same selection: the rectangle the primary button spans, and whether the
// page's frame has caught up with it. No toolkit here, so it is tested directly.

#include <nlohmann/json.hpp>
#include <optional>

#include "system/result.hpp"

namespace lumiscribe::shell {

// Logical pixels from the window's top-left corner, as the page's client coordinates.
struct SketchRect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const SketchRect&) const = default;
};

struct DragSketch {
  bool down = false;     // the primary button is held
  bool pressed = false;  // it went down at least once
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

void sketch_press(DragSketch& s, double x, double y);
void sketch_move(DragSketch& s, double x, double y);  // only a held button spans the rectangle
void sketch_release(DragSketch& s, double x, double y);

// The spanned rectangle; none before a press or while it has no area.
std::optional<SketchRect> sketch_rect(const DragSketch& s);

// What the page says its last frame shows ("window:drawn"): its selection (null, or without
// area, for none), and whether it shows a card instead of the screen to drag on.
struct PageDrawn {
  std::optional<SketchRect> selection;
  bool card = false;
};
Result<PageDrawn> parse_page_drawn(const nlohmann::json& args);

// Whether the page's frame can replace the sketch without the user seeing the selection jump:
// nothing was pressed yet, or the page shows the same rectangle (to within a pixel, as client
// coordinates may be rounded), or the page shows a card, which takes over the whole screen.
bool page_caught_up(const DragSketch& s, const PageDrawn& page);

}  // namespace lumiscribe::shell
