/*
 * Checks the text helpers with tables of exact bytes and strings: UTF-8 validation and repair,
 * decoding one sequence, the decimal number grammar and ASCII case folding. The UTF-8 table gives
 * each input beside its repaired form, and validity is derived by comparing the two.
 */
#include "system/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumiscribe::system {
namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

// The longest prefix that could still begin a valid sequence becomes one replacement. E2 82 might
// have gone on to a euro sign, so it gives one; 80 can never follow E0, so E0 80 80 gives three.
TEST(Utf8, ValidTextPassesAndEachInvalidPrefixIsReplacedOnce) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string lossy;  // equal to bytes when they are valid
  };
  // Strings with a NUL need an explicit length. A hex escape swallows following hex digits, so put
  // text such as "a" after one in a separate literal.
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII with a NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"stray continuation byte", "a\x80z", "a" + kReplacement + "z"},
      {"overlong slash", "\xC0\xAF", kReplacement + kReplacement},
      {"overlong three bytes", "\xE0\x80\x80", kReplacement + kReplacement + kReplacement},
      {"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
      {"lead byte F5", "\xF5\x80", kReplacement + kReplacement},
      {"truncated euro sign is one prefix", "\xE2\x82", kReplacement},
      {"truncated before ASCII", "\xE2\x82z", kReplacement + "z"},
      {"truncated four bytes then valid", "\xF0\x9F\x98\xC3\xA9", kReplacement + "\xC3\xA9"},
      {"invalid byte FF", "\xFF", kReplacement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.lossy);
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.bytes)));
  }
}

// The result is the sequence's length in bytes, or 0 when there is no complete one at that offset.
// E2 80 83 carries the bits 2, 0 and 3, which make 0x2003.
TEST(Utf8, SequenceLengthAndCodePoint) {
  char32_t cp = 0;
  EXPECT_EQ(utf8_sequence_at("\xE2\x80\x83x", 0, cp), 3u);
  EXPECT_EQ(cp, U'\u2003');
  EXPECT_EQ(utf8_sequence_at("a\xC2\xA0", 1, cp), 2u);
  EXPECT_EQ(cp, U'\u00A0');
  EXPECT_EQ(utf8_sequence_at("\xC2", 0, cp), 0u);  // cut off
}

// One optional sign, digits on at least one side of a single optional dot, then an optional
// exponent with its own sign and digits. Spaces, hex, "inf" and "NaN" are refused although strtod
// takes them.
TEST(DecimalNumber, OneGrammarForFlagValuesAndTableNumbers) {
  for (const char* yes : {"0", "1", "2048", "0.2", "8192", "-1", "+3", "1.", ".5", "1e5", "2.5E-3", "-0.5e+2"}) {
    EXPECT_TRUE(is_decimal_number(yes)) << yes;
  }
  for (const char* no :
       {"", "-", ".", "e5", "1e", "1e+", "0x1p3", " 1", "1 ", "1,5", "inf", "NaN", "1.2.3", "--1", "+-1", "1e5.0"}) {
    EXPECT_FALSE(is_decimal_number(no)) << no;
  }
}

// Just A to Z and a to z fold. The bytes 0x89 and 0xA9 also differ by 0x20 alone, so blindly
// setting that bit would merge É and é.
TEST(AsciiCase, LettersFoldAndNothingElse) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Control+Shift+G", "control+SHIFT+g"));
  EXPECT_TRUE(equals_ignoring_ascii_case("", ""));
  EXPECT_FALSE(equals_ignoring_ascii_case("G", "GG"));
  EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));                // 0x5B and 0x7B differ by the case bit only
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é stay apart
}

}  // namespace
}  // namespace lumiscribe::system
