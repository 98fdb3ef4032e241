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

// How the desktop knows a shortcut: a stable id (the desktop may keep the user's own choice of
// keys under it) and words for its settings.
struct ShortcutName {
  std::string id;
  std::string description;
};

// What the desktop made of one registration, once it has answered.
struct BoundShortcut {
  std::string id;
  std::string accelerator;  // as registered
  // The keys that fire it now, in the accelerator grammar; empty when the desktop did not say
  // (or said it in words that do not parse).
  std::string trigger;
  // Why the desktop bound nothing, in plain words; empty when it did.
  std::string refusal;

  friend bool operator==(const BoundShortcut&, const BoundShortcut&) = default;
};
using BindingsHandler = std::function<void(std::vector<BoundShortcut>)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;

  // Binds the accelerator ("Control+Shift+G") to the handler. A refusal carries the reason in
  // plain words (unparseable text, a combination another program holds, no shortcut support);
  // nothing stays registered from a refused call. Desktops that decide later (the portal) give
  // their verdict through when_bound.
  virtual Status register_shortcut(const ShortcutName& name, std::string_view accelerator, ShortcutHandler handler) = 0;

  // Removes every shortcut this service registered. Never fails.
  virtual void unregister_all() = 0;

  // The accelerator texts registered now, in registration order.
  [[nodiscard]] virtual std::vector<std::string> registered() const = 0;

  // Whether the service itself hears the keys everywhere (X11 key grabs, the portal); false when
  // it can only refuse, or hand the keys to the desktop's own shortcuts. Known once ready.
  [[nodiscard]] virtual bool system_wide() const { return true; }

  // Runs `ready` once the service knows whether it can register anything (the portal finds
  // out over the session bus): at once when it knows already, else from the main loop.
  virtual void when_ready(std::function<void()> ready) { ready(); }

  // Runs `done` once the desktop has answered every registration made so far, with one entry
  // per registration it answered. Services that decide at registration (X11) answer at once
  // with nothing: what they accepted is bound with the keys asked for.
  virtual void when_bound(BindingsHandler done) { done({}); }

  // Runs `changed` with every registration whenever the desktop binds one to other keys on its
  // own (the user changed it in the desktop's settings). Replaces an earlier handler.
  virtual void on_changed(BindingsHandler /*changed*/) {}
};

// Picks the backend for the display (the default display when null): key grabs on X11, the
// portal on Wayland, or a service that refuses every registration and says why.
std::unique_ptr<GlobalShortcuts> create_global_shortcuts(GdkDisplay* display = nullptr);

// The X11 backend on an X11 GdkDisplay; null when the display is not X11.
std::unique_ptr<GlobalShortcuts> create_x11_shortcuts(GdkDisplay* display);

// The portal backend. When the session bus has no GlobalShortcuts portal, registrations go to
// `fallback` instead, or are refused when there is none.
std::unique_ptr<GlobalShortcuts> create_portal_shortcuts(std::unique_ptr<GlobalShortcuts> fallback = nullptr);

// Refuses every registration with the given reason.
std::unique_ptr<GlobalShortcuts> create_unavailable_shortcuts(std::string reason);

}  // namespace lumiscribe::shell
