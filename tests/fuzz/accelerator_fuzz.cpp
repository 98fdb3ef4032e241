// Shortcut texts as stored in the settings: whatever parses formats back to a text that parses
// to the same shortcut, and has a key the X11 backend can name.

#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/hotkeys/accelerator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumiscribe::shell;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_accelerator(text);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty());
    return 0;
  }
  FUZZ_CHECK(parsed->modifiers != 0);
  FUZZ_CHECK((parsed->modifiers & ~unsigned{kModControl | kModShift | kModAlt | kModSuper}) == 0);
  auto again = parse_accelerator(format_accelerator(*parsed));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *parsed);
  FUZZ_CHECK(!keysym_name(parsed->key).empty());
  FUZZ_CHECK(key_is_positional(parsed->key) == !key_position_name(parsed->key).empty());
  return 0;
}
