/*
 * Converts a Guid to its braced text and back; Parse collects the 16 bytes in text order and then
 * builds the fields from them.
 */
#include "automation/guid.h"

#include <cstdio>

namespace quor {

std::string Guid::ToString() const {
  // The 38 characters and the terminator fit.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Data1, Data2, Data3,
                Data4[0], Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
  return text;
}

std::optional<Guid> Guid::Parse(std::string_view text) {
  // Braces go only as a pair: the 36-character form with just one is 37 long and fails the next
  // check.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  std::uint8_t bytes[16];
  std::size_t b = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int value = 0;
    // Each group has an even number of digits, so a pair never runs across a hyphen or past the
    // end.
    for (int k = 0; k < 2; ++k, ++i) {
      const char c = text[i];
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    bytes[b++] = static_cast<std::uint8_t>(value);
  }
  Guid guid;
  // The first byte is the most significant: 00 02 04 00 gives 0x00020400.
  guid.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
  guid.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int k = 0; k < 8; ++k) guid.Data4[static_cast<std::size_t>(k)] = bytes[8 + k];
  return guid;
}

}  // namespace quor
