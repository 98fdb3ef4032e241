#pragma once
// Wayland backend of the screen facility: the layout and pointer from GDK, the pixels from
// the desktop portal's Screenshot request (org.freedesktop.portal.Screenshot) over D-Bus.

#include <optional>
#include <vector>

#include "capture/monitor.hpp"
#include "capture/shot.hpp"
#include "shell/screen/screen.hpp"
#include "system/result.hpp"

namespace lumiscribe::screen::portal {

Result<PointerPosition> pointer_position();
Result<std::vector<capture::Monitor>> list_monitors();
Result<capture::Shot> grab(const capture::Monitor& monitor);

struct ImageArea {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageArea&) const = default;
};

// Where `monitor` lies in a screenshot of the whole desktop: the image spans the bounding
// box of all monitors, scaled on each axis by image size / box size (so scaled outputs map
// onto device pixels). Cut at the image edges; nullopt when nothing of it is inside.
std::optional<ImageArea> monitor_area_in_desktop_image(const std::vector<capture::Monitor>& monitors,
                                                       const capture::Monitor& monitor, std::uint32_t image_width,
                                                       std::uint32_t image_height);

}  // namespace lumiscribe::screen::portal
