#pragma once
// The messages of the GlobalShortcuts portal, built and read without a bus.

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/glib_ptr.hpp"
#include "shell/hotkeys/accelerator.hpp"

namespace lumiscribe::shell::portal_shortcuts {

// "CTRL+SHIFT+g": the trigger syntax the portal documents for preferred_trigger.
std::string portal_trigger(const Accelerator& accelerator);

struct Binding {
  std::string id;
  std::string description;
  Accelerator accelerator;
};

// CreateSession's parameters: ({handle_token, session_handle_token, shortcuts}). The shortcuts
// ride along because early portal backends (Plasma 5.27) register only what CreateSession
// names; later ones ignore the entry and take BindShortcuts'.
GVariantPtr create_session_parameters(const std::string& token, const std::string& session_token,
                                      const std::vector<Binding>& bindings);

// The session of a CreateSession Response; nothing when it failed or names none.
std::optional<std::string> session_handle(std::uint32_t code, GVariant* results);

// BindShortcuts' parameters: (session, [(id, {description, preferred_trigger})], "", {handle_token}).
GVariantPtr bind_shortcuts_parameters(const std::string& session, const std::vector<Binding>& bindings,
                                      const std::string& token);

// The shortcuts a BindShortcuts Response or a ShortcutsChanged signal lists, as id -> the
// desktop's description of their keys ("" when it gives none). `shortcuts` is the a(sa{sv}).
std::map<std::string, std::string> bound_triggers(GVariant* shortcuts);

// A desktop's description of keys ("Ctrl+Shift+G", "Meta+F5", "<Control><Shift>g") in the
// accelerator grammar ("Control+Shift+G"); nothing when it cannot be read as one.
std::optional<std::string> trigger_accelerator(std::string_view description);

// The (session, id) of an Activated or Deactivated signal.
struct Activation {
  std::string session;
  std::string id;
  bool operator==(const Activation&) const = default;
};
std::optional<Activation> parse_activation(GVariant* parameters);

}  // namespace lumiscribe::shell::portal_shortcuts
