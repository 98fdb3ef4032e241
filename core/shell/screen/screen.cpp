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

Result<std::vector<Monitor>> list_monitors() {
  return current_backend() == Backend::kX11 ? x11::list_monitors() : portal::list_monitors();
}

void capture_monitor(const Monitor& monitor, ShotCallback done) {
  if (current_backend() == Backend::kX11) {
    done(x11::grab(monitor));
    return;
  }
  portal::grab(monitor, std::move(done));
}

bool desktop_may_ask(Backend backend, std::string_view current_desktop) {
  if (backend != Backend::kPortal) return false;
  while (!current_desktop.empty()) {
    const auto colon = current_desktop.find(':');
    if (current_desktop.substr(0, colon) == "GNOME") return true;
    if (colon == std::string_view::npos) break;
    current_desktop.remove_prefix(colon + 1);
  }
  return false;
}

bool desktop_may_ask() { return desktop_may_ask(current_backend(), env("XDG_CURRENT_DESKTOP")); }

bool is_refusal(std::string_view error) { return error == portal::kRefused; }

void warm_up() {
  if (current_backend() != Backend::kX11) return;
  if (auto monitors = x11::list_monitors(); monitors && !monitors->empty()) (void)x11::grab(monitors->front());
}

}  // namespace lumiscribe::screen
