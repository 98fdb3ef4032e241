/*
 * Text checks that work byte by byte, without locale. utf8_sequence_at decodes one sequence, and
 * is_valid_utf8 and lossy_utf8 both step through their input by the length it returns. Where it
 * returns 0, the first stops and the second asks invalid_prefix_at how far to skip.
 */
#include "system/text.hpp"

namespace lumiscribe::system {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes to skip after an invalid sequence at text[i]: the lead byte and the continuation
// bytes that still fit a valid prefix, so each maximal invalid prefix is replaced once.
std::size_t invalid_prefix_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  std::size_t len = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
  }
  // Starting at 1 guarantees progress for the caller's loop. For E2 82 41, len is 3 and j stops at
  // 2, so two bytes are skipped; a stray 80 has len 0 and skips one.
  std::size_t j = 1;
  while (j < len && i + j < text.size() && (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80) ++j;
  // A complete sequence that is still invalid (overlong, surrogate, too large) is rejected at
  // its lead byte only.
  return j == len ? 1 : j;
}

}  // namespace

// The caller must pass i < text.size(), since text[i] is read unchecked. cp is written only on
// success.
std::size_t utf8_sequence_at(std::string_view text, std::size_t i, char32_t& cp) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len = 0;
  char32_t value = 0;
  // C0 and C1 could only begin overlong forms, and F5 and above only values past U+10FFFF, so they
  // fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    value = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  // Two-byte forms need no overlong test because their lead starts at C2, which already means at
  // least 0x80. E0 80 80 decodes to 0 and is rejected here.
  const bool overlong = (len == 3 && value < 0x800) || (len == 4 && value < 0x10000);
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (overlong || surrogate || value > 0x10FFFF) return 0;
  cp = value;
  return len;
}

bool is_valid_utf8(std::string_view text) {
  char32_t cp = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = utf8_sequence_at(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  // Only a first estimate: a replacement takes three bytes, so one bad byte makes the output
  // longer than the input.
  out.reserve(bytes.size());
  char32_t cp = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    if (const std::size_t len = utf8_sequence_at(bytes, i, cp); len != 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      i += invalid_prefix_at(bytes, i);
    }
  }
  return out;
}

bool is_decimal_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "+" fail.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // Anything left over fails: "1.5x" stops at 3 of 4 characters.
  return i == text.size();
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace lumiscribe::system
