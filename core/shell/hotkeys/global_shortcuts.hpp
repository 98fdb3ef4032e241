#pragma once
// The system-wide shortcut service. X11 sessions grab keys on the root window; Wayland sessions
// go through the desktop portal's GlobalShortcuts interface when the desktop offers it.
//
// Main thread only: registration, removal and every handler call happen on the GTK main loop.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system/result.hpp"

// GDK's own declarations, repeated so that users of this header need no toolkit headers.
typedef struct _GdkDisplay GdkDisplay;  // NOLINT(bugprone-reserved-identifier,modernize-use-using)

namespace lumiscribe::shell {

enum class KeyState { pressed, released };

// Called with the key state. A held key's auto-repeat is not reported again: one press, one
// release.
using ShortcutHandler = std::function<void(KeyState)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;

  // Binds the accelerator ("Control+Shift+G") to the handler. A refusal carries the reason in
  // plain words (unparseable text, a combination another program holds, no shortcut support);
  // nothing stays registered from a refused call.
  virtual Status register_shortcut(std::string_view accelerator, ShortcutHandler handler) = 0;

  // Removes every shortcut this service registered. Never fails.
  virtual void unregister_all() = 0;

  // The accelerator texts registered now, in registration order.
  [[nodiscard]] virtual std::vector<std::string> registered() const = 0;

  // Runs `ready` once the service knows whether it can register anything (the portal finds
  // out over the session bus): at once when it knows already, else from the main loop.
  virtual void when_ready(std::function<void()> ready) { ready(); }
};

// Picks the backend for the display (the default display when null): key grabs on X11, the
// portal on Wayland, or a service that refuses every registration and says why.
std::unique_ptr<GlobalShortcuts> create_global_shortcuts(GdkDisplay* display = nullptr);

// The X11 backend on an X11 GdkDisplay; null when the display is not X11.
std::unique_ptr<GlobalShortcuts> create_x11_shortcuts(GdkDisplay* display);

// The portal backend; registrations are refused when the session bus has no GlobalShortcuts
// portal.
std::unique_ptr<GlobalShortcuts> create_portal_shortcuts();

// Refuses every registration with the given reason.
std::unique_ptr<GlobalShortcuts> create_unavailable_shortcuts(std::string reason);

}  // namespace lumiscribe::shell
