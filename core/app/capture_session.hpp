#pragma once
// A capture session: freezing the monitor under the pointer into the overlay window, handing
// the frozen screen to the page, and ending the session.

#include <string>

#include "capture/shot.hpp"
#include "shell/shell.hpp"
#include "system/result.hpp"

namespace lumiscribe::app {

// Main thread. Replaces any running session.
Status begin_capture(shell::Shell& shell, capture::CaptureState& state, const std::string& mode);

// Main thread. Releases the held shot and closes the overlay; never fails.
void close_overlay(shell::Shell& shell, capture::CaptureState& state);

// A failure with no page to report to: the main window opens on the timeline with it.
void report_capture_error(shell::Shell& shell, const std::string& message);

// The shot as cairo's native pixel layout, for painting under the overlay page.
shell::Backdrop backdrop_of(const capture::Shot& shot);

}  // namespace lumiscribe::app
