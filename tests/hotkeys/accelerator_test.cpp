/*
 * Checks the shortcut parser and the key tables with three lists of cases: texts that parse, texts
 * that are refused with an exact reason, and keys with the position and keysym they are bound by.
 * Accepted texts also go through format_accelerator and back. Each loop names its row with
 * SCOPED_TRACE, so a failure shows which text or key it came from.
 */
#include "shell/hotkeys/accelerator.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumiscribe::shell {
namespace {

// One text with what it must parse to. The key is in canonical spelling, so "Control+f24" expects
// "F24".
struct Accepted {
  std::string text;
  unsigned modifiers;
  std::string key;
};

// Besides letter case, the rows fix that spaces around a part are ignored and that a modifier
// named twice sets one bit: "Control+Ctrl+G" gives kModControl alone.
TEST(ParseAccelerator, AcceptsModifierNamesAndKeysInAnyCase) {
  const std::vector<Accepted> cases = {
      {"Control+Shift+G", kModControl | kModShift, "G"},
      {"control+shift+g", kModControl | kModShift, "G"},
      {"Control+Shift+Alt+G", kModControl | kModShift | kModAlt, "G"},
      {"Ctrl+Option+5", kModControl | kModAlt, "5"},
      // "Command" is the Super key here; "CommandOrControl" means Control.
      {"Command+Shift+G", kModSuper | kModShift, "G"},
      {"cmd+g", kModSuper, "G"},
      {"Super+Space", kModSuper, "Space"},
      {"CommandOrControl+Shift+Z", kModControl | kModShift, "Z"},
      {"CMDORCTRL+0", kModControl, "0"},
      {"Control+Ctrl+G", kModControl, "G"},
      {"Shift+G", kModShift, "G"},
      {"Alt+F1", kModAlt, "F1"},
      {"Control+f24", kModControl, "F24"},
      {"Control+enter", kModControl, "Enter"},
      {"Control+Tab", kModControl, "Tab"},
      {"Control+BACKSPACE", kModControl, "Backspace"},
      {"Control+Delete", kModControl, "Delete"},
      {"Control+Up", kModControl, "Up"},
      {"Control+down", kModControl, "Down"},
      {"Control+Left", kModControl, "Left"},
      {"Control+Right", kModControl, "Right"},
      {"Control+Home", kModControl, "Home"},
      {"Control+End", kModControl, "End"},
      {"Control+pageup", kModControl, "PageUp"},
      {"Control+PageDown", kModControl, "PageDown"},
      {" Control + Shift + / ", kModControl | kModShift, "/"},
      {"Control+-", kModControl, "-"},
      {"Control+=", kModControl, "="},
      {"Control+,", kModControl, ","},
      {"Control+.", kModControl, "."},
      {"Control+;", kModControl, ";"},
      {"Control+'", kModControl, "'"},
      {"Control+`", kModControl, "`"},
      {"Control+[", kModControl, "["},
      {"Control+]", kModControl, "]"},
      {"Control+\\", kModControl, "\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_accelerator(c.text);
    // The result may only be read once it is known to hold a value. A failed ASSERT leaves the
    // whole test, so later rows do not run.
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers);
    EXPECT_EQ(parsed->key, c.key);
    // The canonical spelling parses back to the same shortcut.
    auto again = parse_accelerator(format_accelerator(*parsed));
    ASSERT_TRUE(again.ok()) << again.error();
    // Compares shortcuts, not texts: "Control+Shift+G" and "control+shift+g" parse to the same
    // value, so they share one canonical text, which cannot match both.
    EXPECT_EQ(*again, *parsed);
  }
}

// Only the last part can be the key; the parts before it must be modifiers. "Control+G+H" is
// therefore refused because of "G", not "H". The plus sign only separates, so "Control++G" splits
// into "Control", an empty part and "G".
TEST(ParseAccelerator, RefusesWithAReasonInPlainWords) {
  // Function keys run from F1 to F24, both accepted in the test above, and take no leading zero:
  // F0, F05 and F25 are refused here.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "no shortcut was given"},
      {"   ", "no shortcut was given"},
      {"G", "the shortcut needs at least one modifier, for example Control+Shift+G"},
      {"F5", "the shortcut needs at least one modifier, for example Control+Shift+G"},
      {"Control+Shift", "the shortcut has no key after the modifiers"},
      {"Control+Shift+", "\"Control+Shift+\" has an empty part between the \"+\" signs"},
      {"Control++G", "\"Control++G\" has an empty part between the \"+\" signs"},
      {"+G", "\"+G\" has an empty part between the \"+\" signs"},
      {"Hyper+G", "\"Hyper\" is not a modifier; use Control, Alt, Shift or Super"},
      {"Control+G+H", "\"G\" is not a modifier; use Control, Alt, Shift or Super"},
      {"Control+ArrowUp", "the key \"ArrowUp\" is not supported"},
      {"Control+F25", "the key \"F25\" is not supported"},
      {"Control+F0", "the key \"F0\" is not supported"},
      {"Control+F05", "the key \"F05\" is not supported"},
      {"Control+Escape", "the key \"Escape\" is not supported"},
      {"Control+_", "the key \"_\" is not supported"},
      {"Control+\xC3\x84", "the key \"\xC3\x84\" is not supported"},  // Ä
      {"Control+GG", "the key \"GG\" is not supported"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed.ok());
    // The whole message is compared, so rewording one, or changing which check comes first, means
    // updating this table.
    EXPECT_EQ(parsed.error(), reason);
  }
}

// A positional key is bound to a place on the keyboard, whatever the layout prints there. "Y" is
// AD06, the sixth key of the upper letter row, which types z on a German layout. The other keys
// follow their symbol wherever the layout puts it.
TEST(KeyBinding, LettersAndDigitsUseUsPositionsOtherKeysTheirSymbol) {
  const std::vector<std::tuple<std::string, bool, std::string, std::string>> cases = {
      // key, positional, XKB position, keysym
      {"Y", true, "AD06", "y"},         {"Z", true, "AB01", "z"},
      {"Q", true, "AD01", "q"},         {"M", true, "AB07", "m"},
      {"1", true, "AE01", "1"},         {"0", true, "AE10", "0"},
      {"F12", false, "", "F12"},        {"Space", false, "", "space"},
      {"Enter", false, "", "Return"},   {"Backspace", false, "", "BackSpace"},
      {"PageUp", false, "", "Page_Up"}, {"PageDown", false, "", "Page_Down"},
      {"-", false, "", "minus"},        {"`", false, "", "grave"},
      {"\\", false, "", "backslash"},
  };
  for (const auto& [key, positional, position, keysym] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key_is_positional(key), positional);
    // Empty for keys that are not positional, while the keysym below is filled in for both kinds.
    EXPECT_EQ(key_position_name(key), position);
    EXPECT_EQ(keysym_name(key), keysym);
  }
}

}  // namespace
}  // namespace lumiscribe::shell
