#pragma once
// A private X server (Xvfb) and session bus for one test process, plus helpers to press keys
// with xdotool and to let GTK dispatch what the server sent.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "menu_hint.hpp"

namespace lumiscribe::testing {

// Runs xdotool with the arguments and waits for it; fails the test when it does not exit 0.
void xdotool(const std::vector<std::string>& args);

// Runs a program from PATH with the arguments; returns its exit status.
int run_program(const std::vector<std::string>& argv);

// Round trip to the X server, then dispatch everything pending on the main loop. Events that
// the server produced before the round trip have been handled when this returns.
void pump();

// Dispatches main-loop events until the condition holds or about five seconds passed.
bool wait_until(const std::function<bool()>& condition);

}  // namespace lumiscribe::testing
