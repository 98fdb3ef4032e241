#include "shell/screen/screen.hpp"

#include <cstdlib>

#include "shell/screen/portal.hpp"
#include "shell/screen/x11.hpp"

namespace lumiscribe::screen {
namespace {

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

Backend choose_backend(std::string_view session_type, std::string_view wayland_display, bool x11_usable) {
  // Under Wayland, X clients see only other X clients: the root window of Xwayland is black
  // where native windows are, so only the compositor's own screenshot service will do.
  if (session_type == "wayland") return Backend::kPortal;
  if (!wayland_display.empty() && !x11_usable) return Backend::kPortal;
  return Backend::kX11;
}

Backend current_backend() {
  const auto session_type = env("XDG_SESSION_TYPE");
  const auto wayland_display = env("WAYLAND_DISPLAY");
  // Opening an X connection is only needed to settle the second rule.
  const bool x11_usable = session_type == "wayland" || wayland_display.empty() || x11::display_usable();
  return choose_backend(session_type, wayland_display, x11_usable);
}

Result<PointerPosition> pointer_position() {
  return current_backend() == Backend::kX11 ? x11::pointer_position() : portal::pointer_position();
}

Result<std::vector<capture::Monitor>> list_monitors() {
  return current_backend() == Backend::kX11 ? x11::list_monitors() : portal::list_monitors();
}

Result<capture::Shot> capture_monitor(const capture::Monitor& monitor) {
  return current_backend() == Backend::kX11 ? x11::grab(monitor) : portal::grab(monitor);
}

Result<capture::Monitor> freeze_monitor_under_pointer(capture::CaptureState& state) {
  auto pointer = pointer_position();
  if (!pointer) return make_error("cannot read the cursor position: " + pointer.error());
  auto monitors = list_monitors();
  if (!monitors) return make_error("cannot list displays: " + monitors.error());
  if (monitors->empty()) return make_error("No display found");
  const capture::Monitor chosen = (*monitors)[capture::choose_monitor(*monitors, pointer->x, pointer->y)];
  auto shot = capture_monitor(chosen);
  if (!shot) return make_error("Screen capture failed: " + shot.error());
  state.store(std::move(shot).value());
  return chosen;
}

}  // namespace lumiscribe::screen
