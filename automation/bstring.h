#pragma once
// The automation string: UTF-16 text with its own length, which may hold zero
// characters inside. A null string is distinct from an empty one when handed
// out, and counts as empty wherever a string comes in.
#include <cstddef>
#include <string>
#include <string_view>

namespace quor {

class BString {
 public:
  BString() = default;  // the null string
  explicit BString(std::u16string_view text) : text_(text), null_(false) {}

  static BString Null() { return BString(); }
  static BString Empty() { return BString(std::u16string_view()); }
  // An ASCII or UTF-8 literal for tests and tools; the system's own text goes
  // through ConvertToWide.
  static BString FromUtf8(std::string_view utf8);

  bool IsNull() const { return null_; }
  std::size_t Length() const { return text_.size(); }
  std::u16string_view View() const { return text_; }
  std::string ToUtf8() const;

  friend bool operator==(const BString&, const BString&) = default;

 private:
  std::u16string text_;
  bool null_ = true;
};

// UTF-8 <-> UTF-16 for the wire (D-Bus carries strings as UTF-8). Invalid
// input becomes U+FFFD rather than failing.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace quor
