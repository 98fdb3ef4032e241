/*
 * Trims text and parses numeric fields for the Tesseract TSV reader. The functions share no state
 * and report failure through an empty optional, so the caller picks the fallback. Trimming returns
 * a view into the caller's buffer, which must outlive the result.
 */
#include "ocr/text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "system/text.hpp"

namespace lumiscribe::ocr::detail {
namespace {

bool is_space_code_point(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // This range ends before U+200B, the zero-width space, so that character is not trimmed.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Start of the code point that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
  // Needs end > 0. It steps back over at most three continuation bytes, as a UTF-8 sequence is
  // never longer than four.
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    std::size_t len = system::utf8_sequence_at(text, begin, cp);
    // A length of zero ends the trim, which also keeps the loop from standing still.
    if (len == 0 || !is_space_code_point(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = previous_start(text, end);
    char32_t cp = 0;
    std::size_t len = system::utf8_sequence_at(text, start, cp);
    // The decoded sequence must finish exactly at end, or stray continuation bytes could be cut
    // off with a space. U+3000 takes three bytes, so end moves back by three.
    if (len != end - start || !is_space_code_point(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::uint32_t> parse_u32(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  // With the plus gone a digit must follow, so "++7" and "+" fail while "+7" gives 7.
  if (field.empty() || field.front() < '0' || field.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // Both checks matter: "4294967296" fails as out of range, and "12a" because parsing stops before
  // the end.
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_f64(std::string_view field) {
  std::string_view body = field;
  const bool negative = !body.empty() && body.front() == '-';
  // from_chars rejects a leading plus, so the sign is stripped here and put back at the end.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);

  using system::equals_ignoring_ascii_case;
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Check the grammar first: from_chars would also take hex-like or partial input.
  if (!system::is_decimal_number(field)) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Overflow saturates to infinity, underflow to zero, as a correctly rounded parse does.
    bool big = true;
    auto e = body.find_first_of("eE");
    if (e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-') big = false;
    value = big ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  // Applying the sign last keeps it on zeros and saturated values, so "-0" gives negative zero.
  return negative ? -value : value;
}

}  // namespace lumiscribe::ocr::detail
