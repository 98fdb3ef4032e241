#include "shell/hotkeys/global_shortcuts.hpp"

#include <gdk/gdk.h>

#include <cstdlib>
#include <string_view>

#include "shell/hotkeys/desktop_keybindings.hpp"

namespace lumiscribe::shell {
namespace {

// An X11 GdkDisplay inside a Wayland session is XWayland: key grabs there only see keys typed
// into X11 windows, so the portal is the way to a real global shortcut.
bool wayland_session(GdkDisplay* display) {
  if (g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay") == 0) return true;
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return type != nullptr && std::string_view(type) == "wayland" && wayland != nullptr && *wayland != '\0';
}

}  // namespace

std::unique_ptr<GlobalShortcuts> create_global_shortcuts(GdkDisplay* display) {
  if (display == nullptr) display = gdk_display_get_default();
  if (display == nullptr) return create_unavailable_shortcuts("global shortcuts need a display, and none is open");
  // Without the portal, GNOME's own custom shortcuts can run `lumiscribe --capture` instead.
  if (wayland_session(display)) {
    return create_portal_shortcuts(desktop_keys::gnome_available() ? desktop_keys::create_desktop_shortcuts()
                                                                   : nullptr);
  }
  if (auto x11 = create_x11_shortcuts(display)) return x11;
  return create_unavailable_shortcuts("global shortcuts are not supported on this display");
}

}  // namespace lumiscribe::shell
