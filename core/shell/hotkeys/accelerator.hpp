#pragma once
// Accelerator texts ("Control+Shift+G") as the settings store them, parsed into modifiers and one
// key. Pure: no X11, no GTK, so the grammar is tested without a display.
//
// Grammar: modifier names and one key joined by "+", spaces around a part ignored, names compared
// without regard to case. At least one modifier is required: a bare key grabbed system-wide would
// steal it from every other program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "system/result.hpp"

namespace lumiscribe::shell {

enum Modifier : std::uint8_t {
  kModControl = 1U << 0U,
  kModShift = 1U << 1U,
  kModAlt = 1U << 2U,
  kModSuper = 1U << 3U,
};

struct Accelerator {
  unsigned modifiers = 0;  // Modifier bits
  // Canonical key name: "A".."Z", "0".."9", "F1".."F24", "Space", "Enter", "Tab", "Backspace",
  // "Delete", "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown", or one of
  // - = , . / ; ' ` [ ] and backslash.
  std::string key;

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// The text as written, or the reason it cannot be a shortcut (plain words, shown to the user).
Result<Accelerator> parse_accelerator(std::string_view text);

// "Control+Alt+Shift+Super+G" order; used in logs and in the portal's descriptions.
std::string format_accelerator(const Accelerator& accelerator);

// Letters and digits are bound to the key position (the US layout's key), so "Control+Y" is the
// same physical key on a German keyboard. Everything else is bound to the key's symbol.
bool key_is_positional(std::string_view key);

// The X keysym name of a canonical key ("g", "5", "F5", "space", "Return", "Page_Up", "minus"...);
// for letters the lower-case symbol of the US layout.
std::string keysym_name(std::string_view key);

// XKB key name of a letter's or digit's position ("AD06" for Y, "AE01" for 1); empty for others.
std::string_view key_position_name(std::string_view key);

}  // namespace lumiscribe::shell
