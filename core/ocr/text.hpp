#pragma once
// Small text helpers shared by the TSV parser and the runner.

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumiscribe::ocr::detail {

// Removes Unicode white space (ASCII and the White_Space code points) at both ends of UTF-8 text.
std::string_view trim_whitespace(std::string_view text);

// Decimal unsigned 32-bit integer with an optional leading '+'; nothing else is accepted.
std::optional<std::uint32_t> parse_u32(std::string_view field);

// Decimal floating point: optional sign, digits with an optional fraction, optional exponent,
// or "inf", "infinity", "nan" in any case. No surrounding spaces, independent of the locale.
std::optional<double> parse_f64(std::string_view field);

}  // namespace lumiscribe::ocr::detail
