#pragma once
// The process's main loop and display as the rest of the program uses them.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "system/result.hpp"

namespace lumiscribe::shell {

// Names the program for the desktop and opens the display. Must succeed before any window,
// tray icon or shortcut is made.
Status open_display(const std::string& program_name, const std::string& application_name);

// Runs fn on the main thread (from any thread).
void post_to_main(std::function<void()> fn);

// Runs fn once on the main loop after the delay.
void run_after(std::chrono::milliseconds delay, std::function<void()> fn);

// A file compiled into the program ("/app/lumiscribe/icons/tray.png"), or nothing.
std::optional<std::string> resource(const std::string& path);

// A warning in the desktop log (standard error).
void log_warning(const std::string& message);

}  // namespace lumiscribe::shell
