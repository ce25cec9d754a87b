/*
 * Looks at each byte as unsigned, so bytes from 80h up never count as controls.
 */
#include "cddb/control_characters.h"

namespace quor {

bool HoldsControlCharacter(std::string_view text) {
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace quor
