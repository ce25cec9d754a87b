#pragma once
// The automation variant, as far as the system uses it: empty, or an array of
// bytes (0x2011) or of unsigned 32-bit numbers (0x2013).
#include <cstdint>
#include <utility>

#include "automation/safe_array.h"

namespace quor {

class Variant {
 public:
  Variant() = default;  // VariantInit: empty
  static Variant FromArray(SafeArray array) {
    Variant v;
    v.vt_ = static_cast<std::uint16_t>(VT_ARRAY | array.ElementType());
    v.array_ = std::move(array);
    return v;
  }

  std::uint16_t Type() const { return vt_; }
  bool IsEmpty() const { return vt_ == VT_EMPTY; }
  bool IsArray() const { return (vt_ & VT_ARRAY) != 0; }
  const SafeArray& Array() const { return array_; }
  SafeArray& Array() { return array_; }
  void Clear() { *this = Variant(); }

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  std::uint16_t vt_ = VT_EMPTY;
  SafeArray array_;
};

}  // namespace quor
