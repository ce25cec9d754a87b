/*
 * Reads a number in one pass: white space, one sign, then figures, with the value held in 64 bits
 * and clamped at each step.
 */
#include "cddb/decimal_text.h"

#include <cstdint>
#include <limits>

namespace quor {

std::int32_t ReadLeadingDecimal(std::string_view text) {
  std::size_t i = 0;
  const auto isSpace = [](char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The limit is 2147483648, the magnitude of the lowest 32-bit value; a positive number that
  // reaches it comes back as 2147483647.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value == kLimit ? kLimit - 1 : value);
}

}  // namespace quor
