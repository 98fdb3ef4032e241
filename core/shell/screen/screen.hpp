#pragma once
// The screen-capture facility: the monitors, the pointer, and one monitor's pixels.
//
// X11 sessions are read through xcb. Wayland sessions (XDG_SESSION_TYPE=wayland, or
// WAYLAND_DISPLAY set without a usable X display) take the pixels from the desktop portal's
// screenshot request and the layout and pointer from GDK, which must then be initialised.
// Call on the main thread. The pointer and the monitors are answered at once; the pixels are
// answered through a callback, since the desktop may take its time (or ask the user).

#include <functional>
#include <string_view>
#include <vector>

#include "system/result.hpp"
#include "system/vocabulary.hpp"

namespace lumiscribe::screen {

enum class Backend { kX11, kPortal };

// The backend for a session: session_type is $XDG_SESSION_TYPE, wayland_display is
// $WAYLAND_DISPLAY, x11_usable tells whether an X display could be opened.
Backend choose_backend(std::string_view session_type, std::string_view wayland_display, bool x11_usable);

// The backend for this process's environment.
Backend current_backend();

// Errors below are the library's own texts, without the prefixes of a capture session.
Result<PointerPosition> pointer_position();
// In a stable order (the display server's).
Result<std::vector<Monitor>> list_monitors();

using ShotCallback = std::function<void(Result<Shot>)>;
// The monitor's area of the desktop as RGBA, in the monitor's pixels. `done` runs once on the
// main thread: before this returns on X11, when the desktop answers on Wayland.
void capture_monitor(const Monitor& monitor, ShotCallback done);

// Whether the desktop may stop a screenshot request to ask the user first. GNOME's portal asks
// before a program's first screenshot and remembers the answer; KDE's answers without asking.
// current_desktop is $XDG_CURRENT_DESKTOP, a colon-separated list ("ubuntu:GNOME").
bool desktop_may_ask(Backend backend, std::string_view current_desktop);
bool desktop_may_ask();

// Whether a capture_monitor error is the desktop refusing the screenshot (the user said no, now
// or in an earlier answer the desktop remembers), as opposed to a failure.
bool is_refusal(std::string_view error);

// Reads the screen once and drops the pixels, so that the grab path's kept connection and
// buffers are ready and the first capture freezes the screen as fast as later ones. X11 only:
// on Wayland it would be a screenshot request to the desktop for nothing.
void warm_up();

}  // namespace lumiscribe::screen
