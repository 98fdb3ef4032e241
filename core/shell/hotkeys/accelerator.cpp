/*
 * Parses shortcut text such as "ctrl+shift+g" into modifier bits and a canonical key name, and
 * formats it back. The last functions translate a key into an X keysym name or a physical key
 * position. Spelling is matched without regard to case through two constant tables, while letters,
 * digits and function keys are handled by rule. Nothing here registers a shortcut.
 */
#include "shell/hotkeys/accelerator.hpp"

#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "system/text.hpp"

namespace lumiscribe::shell {
namespace {

// The cast to unsigned char is required, as a negative char is undefined behaviour for the cctype
// functions.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// On Linux the Command key of other platforms is the Super (logo) key, and "CommandOrControl"
// means Control.
constexpr std::array<std::pair<std::string_view, Modifier>, 10> kModifiers{{
    {"Command", kModSuper},
    {"Cmd", kModSuper},
    {"Super", kModSuper},
    {"Control", kModControl},
    {"Ctrl", kModControl},
    {"CommandOrControl", kModControl},
    {"CmdOrCtrl", kModControl},
    {"Alt", kModAlt},
    {"Option", kModAlt},
    {"Shift", kModShift},
}};

std::optional<Modifier> modifier_named(std::string_view name) {
  for (const auto& [text, bit] : kModifiers) {
    if (system::equals_ignoring_ascii_case(name, text)) return bit;
  }
  return std::nullopt;
}

// Links the name used in shortcuts to its keysym, which may differ: "Enter" is "Return" and
// "PageUp" is "Page_Up".
struct NamedKey {
  std::string_view name;    // canonical spelling
  std::string_view keysym;  // X keysym name
};

constexpr std::array<NamedKey, 24> kNamedKeys{{
    {"Space", "space"},
    {"Enter", "Return"},
    {"Tab", "Tab"},
    {"Backspace", "BackSpace"},
    {"Delete", "Delete"},
    {"Up", "Up"},
    {"Down", "Down"},
    {"Left", "Left"},
    {"Right", "Right"},
    {"Home", "Home"},
    {"End", "End"},
    {"PageUp", "Page_Up"},
    {"PageDown", "Page_Down"},
    {"-", "minus"},
    {"=", "equal"},
    {",", "comma"},
    {".", "period"},
    {"/", "slash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {"`", "grave"},
    {"[", "bracketleft"},
    {"]", "bracketright"},
    {"\\", "backslash"},
}};

// The pointer refers to the constant table and stays valid; null means the name is not in it.
const NamedKey* named_key(std::string_view name) {
  for (const auto& key : kNamedKeys) {
    if (system::equals_ignoring_ascii_case(name, key.name)) return &key;
  }
  return nullptr;
}

// F1..F24 with no leading zero.
std::optional<int> function_key_number(std::string_view name) {
  // Two or three characters cover F1 to F24, and the limit also keeps the number below from
  // overflowing.
  if (name.size() < 2 || name.size() > 3 || lower(name[0]) != 'f') return std::nullopt;
  int n = 0;
  for (char c : name.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // Rejects "F0" and "F05" by their first digit, and "F25" by range.
  if (name[1] == '0' || n < 1 || n > 24) return std::nullopt;
  return n;
}

// Gives each accepted key one spelling: "g" becomes "G", "f5" becomes "F5" and "pageup" becomes
// "PageUp".
std::optional<std::string> canonical_key(std::string_view name) {
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return std::string(1, upper(name[0]));
  if (auto n = function_key_number(name)) return "F" + std::to_string(*n);
  if (const NamedKey* key = named_key(name)) return std::string(key->name);
  return std::nullopt;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

// The order of the checks decides which message the user sees. For "ctrl + shift + g" the parts
// are trimmed, the first two set modifier bits, and the last becomes the key "G".
Result<Accelerator> parse_accelerator(std::string_view text) {
  const std::string_view whole = trim(text);
  if (whole.empty()) return make_error("no shortcut was given");

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = whole.find('+', start);
    // A plus is always a separator, so "Ctrl++" splits into "Ctrl" and two empty parts and is
    // rejected below; the plus key cannot be named.
    parts.push_back(trim(whole.substr(start, plus == std::string_view::npos ? whole.npos : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (std::string_view part : parts) {
    if (part.empty()) return make_error(quoted(whole) + " has an empty part between the \"+\" signs");
  }

  Accelerator accelerator;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto bit = modifier_named(parts[i]);
    if (!bit) return make_error(quoted(parts[i]) + " is not a modifier; use Control, Alt, Shift or Super");
    // Bits are combined with OR, so repeating a modifier, as in "Ctrl+Control+G", changes nothing.
    accelerator.modifiers |= *bit;
  }

  const std::string_view key = parts.back();
  // Checked before the key lookup so that "Control+Shift" is told it lacks a key, not that Shift
  // is unsupported.
  if (modifier_named(key)) return make_error("the shortcut has no key after the modifiers");
  auto canonical = canonical_key(key);
  if (!canonical) return make_error("the key " + quoted(key) + " is not supported");
  // This applies to function keys too: a bare "F5" is refused.
  if (accelerator.modifiers == 0) {
    return make_error("the shortcut needs at least one modifier, for example Control+Shift+G");
  }
  accelerator.key = std::move(*canonical);
  return accelerator;
}

// The fixed order makes equal shortcuts print alike: "shift+ctrl+g" parses and prints as
// "Control+Shift+G", which parses back to the same value.
std::string format_accelerator(const Accelerator& accelerator) {
  std::string out;
  constexpr std::array<std::pair<Modifier, std::string_view>, 4> kOrder{{
      {kModControl, "Control"},
      {kModAlt, "Alt"},
      {kModShift, "Shift"},
      {kModSuper, "Super"},
  }};
  for (const auto& [bit, name] : kOrder) {
    if ((accelerator.modifiers & bit) != 0) {
      out += name;
      out += '+';
    }
  }
  return out + accelerator.key;
}

// True for a single letter or digit. Punctuation, named keys and function keys have no position
// name and are known only by keysym.
bool key_is_positional(std::string_view key) {
  return key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]));
}

std::string keysym_name(std::string_view key) {
  // Letters use the lower-case keysym, so "G" gives "g"; Shift is carried by the modifier bits
  // instead.
  if (key_is_positional(key)) return std::string(1, lower(key[0]));
  if (function_key_number(key)) return "F" + std::string(key.substr(1));
  if (const NamedKey* named = named_key(key)) return std::string(named->keysym);
  // An empty string tells the caller that the key is unknown.
  return {};
}

// For example, "G" gives "AC05". The view points at static data, so it outlives the call.
std::string_view key_position_name(std::string_view key) {
  if (!key_is_positional(key)) return {};
  // US layout rows: digits on AE, then QWERTY on AD, home row on AC, bottom row on AB.
  static constexpr std::array<std::pair<char, std::string_view>, 36> kPositions{{
      {'1', "AE01"}, {'2', "AE02"}, {'3', "AE03"}, {'4', "AE04"}, {'5', "AE05"}, {'6', "AE06"},
      {'7', "AE07"}, {'8', "AE08"}, {'9', "AE09"}, {'0', "AE10"}, {'Q', "AD01"}, {'W', "AD02"},
      {'E', "AD03"}, {'R', "AD04"}, {'T', "AD05"}, {'Y', "AD06"}, {'U', "AD07"}, {'I', "AD08"},
      {'O', "AD09"}, {'P', "AD10"}, {'A', "AC01"}, {'S', "AC02"}, {'D', "AC03"}, {'F', "AC04"},
      {'G', "AC05"}, {'H', "AC06"}, {'J', "AC07"}, {'K', "AC08"}, {'L', "AC09"}, {'Z', "AB01"},
      {'X', "AB02"}, {'C', "AB03"}, {'V', "AB04"}, {'B', "AB05"}, {'N', "AB06"}, {'M', "AB07"},
  }};
  // The table holds capitals only, so a lower-case key is raised before the search.
  const char c = upper(key[0]);
  for (const auto& [ch, name] : kPositions) {
    if (ch == c) return name;
  }
  return {};
}

}  // namespace lumiscribe::shell
