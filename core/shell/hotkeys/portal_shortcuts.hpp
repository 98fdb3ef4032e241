#pragma once
// The messages of the GlobalShortcuts portal, built and read without a bus.

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/glib_ptr.hpp"
#include "shell/hotkeys/accelerator.hpp"

namespace lumiscribe::shell::portal_shortcuts {

// "CTRL+SHIFT+g": the trigger syntax the portal documents for preferred_trigger.
std::string portal_trigger(const Accelerator& accelerator);

// CreateSession's parameters: ({handle_token, session_token}).
GVariantPtr create_session_parameters(const std::string& token, const std::string& session_token);

// The session of a CreateSession Response; nothing when it failed or names none.
std::optional<std::string> session_handle(std::uint32_t code, GVariant* results);

struct Binding {
  std::string id;
  std::string description;
  Accelerator accelerator;
};
// BindShortcuts' parameters: (session, [(id, {description, preferred_trigger})], "", {handle_token}).
GVariantPtr bind_shortcuts_parameters(const std::string& session, const std::vector<Binding>& bindings,
                                      const std::string& token);

// The (session, id) of an Activated or Deactivated signal.
struct Activation {
  std::string session;
  std::string id;
  bool operator==(const Activation&) const = default;
};
std::optional<Activation> parse_activation(GVariant* parameters);

}  // namespace lumiscribe::shell::portal_shortcuts
