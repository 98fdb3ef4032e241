#pragma once
// A capture session: freezing the monitor under the pointer into the overlay window, handing
// the frozen screen to the page, and ending the session.

#include <functional>
#include <string>
#include <vector>

#include "capture/shot.hpp"
#include "shell/shell.hpp"
#include "system/result.hpp"
#include "system/vocabulary.hpp"

namespace lumiscribe::app {

// The held screenshot and the start under way. The shot has its own lock and may be used from
// any thread; the rest belongs to the main thread.
struct CaptureSession {
  capture::CaptureState shot;
  // Starts waiting for a grab the desktop has not answered yet. A second start joins the first
  // rather than asking the desktop again; the newest mode wins.
  std::vector<std::function<void(Status)>> waiting;
  std::string mode;
  // Counts grabs, so a late timer of an earlier one does nothing.
  unsigned grabs = 0;
};

struct FrozenScreen {
  Monitor monitor;
  Shot shot;
};

// The screen part of a capture: reads the pointer, lists the monitors, chooses the one under
// the pointer and grabs it. `done` runs on the main thread, before this returns on X11.
// Errors: "cannot read the cursor position: ...", "cannot list displays: ...", "No display
// found", "Screen capture failed: ...".
void freeze_monitor_under_pointer(std::function<void(Result<FrozenScreen>)> done);

// Main thread. Replaces any running session: closes the old overlay, freezes the monitor under
// the pointer, holds its shot and opens the overlay over it. `done` gets the outcome; the held
// shot is replaced only when the screen was frozen.
void begin_capture(shell::Shell& shell, CaptureSession& session, const std::string& mode,
                   std::function<void(Status)> done);

// Main thread. Releases the held shot and closes the overlay; never fails.
void close_overlay(shell::Shell& shell, CaptureSession& session);

// Makes the overlay ahead of time, hidden with its page loaded, so that a capture only has to
// show it; nothing while an overlay is open or one is ready.
void prepare_overlay(shell::Shell& shell);

// A failure with no page to report to: the main window opens on the timeline with it.
void report_capture_error(shell::Shell& shell, const std::string& message);

}  // namespace lumiscribe::app
