#include "automation/string_conversion.h"

#include <array>
#include <cstdint>

namespace quor {
namespace {

// Windows-1252 bytes 80h to 9Fh. The five bytes the code page leaves undefined
// (81h, 8Dh, 8Fh, 90h, 9Dh) map to the C1 control of the same value, as the
// platform's conversion does, so every byte survives a round trip.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t WideFromByte(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

char NarrowFromWide(char16_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<char>(ch);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == ch) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

BString ConvertToWide(std::string_view narrow) {
  const auto zero = narrow.find('\0');
  if (zero != std::string_view::npos) narrow = narrow.substr(0, zero);
  std::u16string wide;
  wide.reserve(narrow.size());
  for (const char ch : narrow) wide.push_back(WideFromByte(static_cast<unsigned char>(ch)));
  return BString(wide);
}

std::string ConvertToNarrow(const BString& wide) {
  std::u16string_view text = wide.View();  // a null string views as empty
  const auto zero = text.find(u'\0');
  if (zero != std::u16string_view::npos) text = text.substr(0, zero);
  std::string narrow;
  narrow.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    // A surrogate pair is one character the code page lacks: one '?', as the
    // platform's conversion writes.
    if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;
      narrow.push_back('?');
      continue;
    }
    narrow.push_back(NarrowFromWide(ch));
  }
  return narrow;
}

}  // namespace quor
