#pragma once
// The program's windows: their routes, sizes and placement, and the commands that open them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "shell/shell.hpp"
#include "system/result.hpp"

namespace lumiscribe::app {

struct Point {
  double x = 0, y = 0;
};

// The area a result panel must stay inside, in logical pixels.
struct PanelArea {
  double x = 0, y = 0, width = 1440, height = 900;
};

inline constexpr double kPanelWidth = 420;
inline constexpr double kPanelHeight = 540;
inline constexpr double kCollectWidth = 360;
inline constexpr double kDocumentsWidth = 440;

// Beside the selection: right of it if it fits, else left, else against the right edge;
// vertically level with it, kept 16 px inside the area. Desktop coordinates.
Point panel_position(const Rect& selection, const PanelArea& area);

// Top right of the primary monitor (24 px from its right edge, 48 px from its top), or
// (100, 80) without one.
Point floating_position(const std::optional<shell::MonitorGeometry>& primary, double window_width);

// Unreserved characters stay; every other byte of the UTF-8 text becomes %XX.
std::string percent_encode(std::string_view text);

shell::WindowSpec engine_window_spec();
shell::WindowSpec main_window_spec(const std::string& route);

// The result panel at `at`.
shell::WindowSpec panel_window_spec(int64_t capture_id, const Point& at);

// The result panel is made ahead of time, hidden with its page loaded, so that showing a result
// only has to show it. A new one is made a moment after the last was used.
void prepare_panel(shell::Shell& shell);

// Start-up and every capture end with a ready window being made; once none has been made for a
// while, the program is at rest and gives the memory it freed back to the system.
void return_memory_when_settled();

Status show_main(shell::Shell& shell, const std::string& route);
Status show_panel(shell::Shell& shell, int64_t capture_id, const Rect& selection);
Status open_collect(shell::Shell& shell);
Status open_documents(shell::Shell& shell);

}  // namespace lumiscribe::app
