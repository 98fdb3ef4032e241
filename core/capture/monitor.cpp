/*
 * Picks the monitor under the pointer and builds the overlay route.
 */
#include "capture/monitor.hpp"

namespace lumiscribe::capture {
namespace {

bool contains(const Monitor& m, double px, double py, double factor) {
  const double x = m.x;
  const double y = m.y;
  return x <= px && px < x + static_cast<double>(m.width) * factor && y <= py &&
         py < y + static_cast<double>(m.height) * factor;
}

}  // namespace

std::size_t choose_monitor(const std::vector<Monitor>& monitors, double px, double py) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (contains(monitors[i], px, py, 1.0) || contains(monitors[i], px, py, monitors[i].scale)) return i;
  }
  return 0;
}

std::string overlay_route(const std::string& mode) { return "/overlay?mode=" + mode; }

}  // namespace lumiscribe::capture
