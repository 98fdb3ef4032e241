#pragma once
// xcb backend of the screen facility, reading $DISPLAY at each call.

#include <vector>

#include "system/result.hpp"
#include "system/vocabulary.hpp"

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
Result<std::vector<Monitor>> list_monitors();
// All calls share one kept connection, and shared-memory grabs keep their segment for the
// next grab (see release_cached_resources). Safe to call from any thread; calls are serialised.
Result<Shot> grab(const Monitor& area, Transfer transfer = Transfer::kAuto);

// Closes the kept connection and frees the kept segment; the next call opens them anew.
void release_cached_resources();

}  // namespace lumiscribe::screen::x11
