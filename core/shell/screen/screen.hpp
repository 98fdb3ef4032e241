#pragma once
// The screen-capture facility: the monitors, the pointer, and one monitor's pixels.
//
// X11 sessions are read through xcb. Wayland sessions (XDG_SESSION_TYPE=wayland, or
// WAYLAND_DISPLAY set without a usable X display) take the pixels from the desktop portal's
// screenshot request and the layout and pointer from GDK, which must then be initialised.
// Call on the main thread; every call blocks until the display server answers.

#include <string_view>
#include <vector>

#include "capture/monitor.hpp"
#include "capture/shot.hpp"
#include "system/result.hpp"

namespace lumiscribe::screen {

struct PointerPosition {
  double x = 0;  // desktop pixels
  double y = 0;
};

enum class Backend { kX11, kPortal };

// The backend for a session: session_type is $XDG_SESSION_TYPE, wayland_display is
// $WAYLAND_DISPLAY, x11_usable tells whether an X display could be opened.
Backend choose_backend(std::string_view session_type, std::string_view wayland_display, bool x11_usable);

// The backend for this process's environment.
Backend current_backend();

// Errors below are the library's own texts, without the prefixes of a capture session.
Result<PointerPosition> pointer_position();
// In a stable order (the display server's).
Result<std::vector<capture::Monitor>> list_monitors();
// The monitor's area of the desktop as RGBA, in the monitor's pixels.
Result<capture::Shot> capture_monitor(const capture::Monitor& monitor);

// The screen part of a capture session: reads the pointer, lists the monitors, chooses the
// one under the pointer, grabs it and stores the shot in `state` (replacing any held one).
// Returns the chosen monitor, for placing the overlay. Errors: "cannot read the cursor
// position: ...", "cannot list displays: ...", "No display found", "Screen capture failed: ...".
// On error `state` is unchanged.
Result<capture::Monitor> freeze_monitor_under_pointer(capture::CaptureState& state);

}  // namespace lumiscribe::screen
