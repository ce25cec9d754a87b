/*
 * Rewrites text in place, one character for one, so lengths never change; both public functions
 * share one per-character replacement.
 */
#include "cddb/plus_encode.h"

namespace quor {
namespace {

void Encode(char& ch) {
  if (ch == '@' || ch == ' ') ch = '+';
}

}  // namespace

void PlusEncodeString(std::string& text) {
  for (char& ch : text) Encode(ch);
}

void PlusEncodeTail(std::span<char> text) {
  if (text.empty() || text[0] == '\0') return;
  for (char& ch : text.subspan(1)) {
    if (ch == '\0') break;
    Encode(ch);
  }
}

}  // namespace quor
