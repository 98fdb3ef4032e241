#pragma once
// Which monitor a capture freezes, and the overlay page's route.

#include <string>
#include <vector>

#include "system/vocabulary.hpp"

namespace lumiscribe::capture {

using lumiscribe::Monitor;

// Index of the monitor under the pointer (px, py). Each monitor in list order is tested for
// x <= px < x + width (and the same for y), then for the rectangle scaled by its factor;
// both tests are made on one monitor before the next, so an earlier monitor that passes only
// the scaled test wins over a later one that passes the plain test. With no match, the
// first monitor. `monitors` must not be empty.
std::size_t choose_monitor(const std::vector<Monitor>& monitors, double px, double py);

// The overlay page's route (the part after "index.html#"): "/overlay?mode=" followed by the
// mode exactly as given.
std::string overlay_route(const std::string& mode);

}  // namespace lumiscribe::capture
