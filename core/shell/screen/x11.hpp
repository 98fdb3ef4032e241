#pragma once
// xcb backend of the screen facility. Each call opens its own connection to $DISPLAY.

#include <vector>

#include "capture/monitor.hpp"
#include "capture/shot.hpp"
#include "shell/screen/screen.hpp"
#include "system/result.hpp"

namespace lumiscribe::screen::x11 {

enum class Transfer {
  kAuto,          // MIT-SHM when the server offers it and attaching works, GetImage otherwise
  kSharedMemory,  // MIT-SHM only (fails where it is not available)
  kGetImage,      // plain GetImage over the socket
};

bool display_usable();
Result<PointerPosition> pointer_position();
// RandR 1.5 monitors, else the active CRTCs, else the whole root window. Scale is 1: X11
// coordinates are device pixels.
Result<std::vector<capture::Monitor>> list_monitors();
Result<capture::Shot> grab(const capture::Monitor& area, Transfer transfer = Transfer::kAuto);

}  // namespace lumiscribe::screen::x11
