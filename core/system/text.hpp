#pragma once
// Text checks used across the core: UTF-8, decimal numbers and ASCII case.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumiscribe::system {

// Length of the well-formed UTF-8 sequence that starts at text[i] (shortest form, no
// surrogates, at most U+10FFFF), with its code point in `cp`; 0 when none starts there.
std::size_t utf8_sequence_at(std::string_view text, std::size_t i, char32_t& cp);

bool is_valid_utf8(std::string_view text);

// Bytes as UTF-8, invalid sequences replaced by U+FFFD (one per maximal invalid prefix).
std::string lossy_utf8(std::string_view bytes);

// Optional sign, digits with an optional fraction (at least one digit in all), optional
// exponent with digits. Nothing else: no spaces, no "inf", no hexadecimal.
bool is_decimal_number(std::string_view text);

// Equal when ASCII letters are compared without regard to case; every other byte must match.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace lumiscribe::system
