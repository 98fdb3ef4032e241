#pragma once
// Wayland backend of the screen facility: the layout and pointer from GDK, the pixels from
// the desktop portal's Screenshot request (org.freedesktop.portal.Screenshot) over D-Bus.

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/glib_ptr.hpp"
#include "shell/screen/screen.hpp"
#include "system/result.hpp"
#include "system/vocabulary.hpp"

namespace lumiscribe::screen::portal {

Result<PointerPosition> pointer_position();
Result<std::vector<Monitor>> list_monitors();
// Asks the desktop for a screenshot of the whole desktop and cuts the monitor out of it (the
// file is read and deleted on a worker thread). `done` runs on the main loop.
void grab(const Monitor& monitor, ShotCallback done);

// The error of a screenshot the desktop refused. Portals answer a refusal with 1 (cancelled) or,
// when the user denied the permission they ask for first, with 2.
inline constexpr const char* kRefused = "the desktop did not allow the screenshot";

// Parameters of Screenshot: (parent_window "", {handle_token, interactive: false}).
shell::GVariantPtr screenshot_parameters(const std::string& token);

// The image's address from a Response, or why there is none.
Result<std::string> screenshot_uri(std::uint32_t code, GVariant* results);

// Where `monitor` lies in a screenshot of the whole desktop: the image spans the bounding
// box of all monitors, scaled on each axis by image size / box size (so scaled outputs map
// onto device pixels). Cut at the image edges; nullopt when nothing of it is inside.
std::optional<PixelRect> monitor_area_in_desktop_image(const std::vector<Monitor>& monitors, const Monitor& monitor,
                                                       std::uint32_t image_width, std::uint32_t image_height);

}  // namespace lumiscribe::screen::portal
