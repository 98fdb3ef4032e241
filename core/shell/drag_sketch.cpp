/*
 * Tracks a drag as two corner points and decides when the page's own drawing may take over from
 * it. Press, move and release update the sketch; the page's message is parsed into the same
 * rectangle form, and the two are then compared.
 */
#include "shell/drag_sketch.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace lumiscribe::shell {

void sketch_press(DragSketch& s, double x, double y) {
  s.down = true;
  s.pressed = true;
  // Both corners start at the press point, so a new press discards the earlier drag.
  s.x0 = s.x1 = x;
  s.y0 = s.y1 = y;
}

void sketch_move(DragSketch& s, double x, double y) {
  if (!s.down) return;
  s.x1 = x;
  s.y1 = y;
}

void sketch_release(DragSketch& s, double x, double y) {
  // The move must come before down is cleared, or the final point would be ignored.
  sketch_move(s, x, y);
  s.down = false;
}

std::optional<SketchRect> sketch_rect(const DragSketch& s) {
  if (!s.pressed) return std::nullopt;
  // The drag may go in any direction: from (50, 40) to (10, 70) gives x 10, y 40, w 40, h 30.
  SketchRect r{std::min(s.x0, s.x1), std::min(s.y0, s.y1), std::abs(s.x1 - s.x0), std::abs(s.y1 - s.y0)};
  if (r.w <= 0 || r.h <= 0) return std::nullopt;
  return r;
}

Result<PageDrawn> parse_page_drawn(const nlohmann::json& args) {
  PageDrawn page;
  if (!args.is_object()) return make_error("window:drawn needs an object");
  if (auto card = args.find("card"); card != args.end()) {
    if (!card->is_boolean()) return make_error("window:drawn: card must be true or false");
    page.card = card->get<bool>();
  }
  auto selection = args.find("selection");
  if (selection == args.end() || selection->is_null()) return page;
  if (!selection->is_object()) return make_error("window:drawn: selection must be an object or null");
  SketchRect r;
  for (auto [key, field] : {std::pair{"x", &r.x}, {"y", &r.y}, {"w", &r.w}, {"h", &r.h}}) {
    auto value = selection->find(key);
    if (value == selection->end() || !value->is_number()) {
      return make_error(std::string("window:drawn: selection.") + key + " must be a number");
    }
    *field = value->get<double>();
  }
  // A selection without area becomes none, matching sketch_rect, so an empty drag and an empty
  // selection compare as equal.
  if (r.w > 0 && r.h > 0) page.selection = r;
  return page;
}

bool page_caught_up(const DragSketch& s, const PageDrawn& page) {
  if (page.card || !s.pressed) return true;
  const auto mine = sketch_rect(s);
  // If either side has no rectangle, they agree only when both have none.
  if (!mine || !page.selection) return !mine && !page.selection;
  const SketchRect& theirs = *page.selection;
  auto near = [](double a, double b) { return std::abs(a - b) <= 1.0; };
  return near(mine->x, theirs.x) && near(mine->y, theirs.y) && near(mine->w, theirs.w) && near(mine->h, theirs.h);
}

}  // namespace lumiscribe::shell
