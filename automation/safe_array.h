#pragma once
// Safe arrays of one or two dimensions, lower bounds 0, of unsigned bytes or
// unsigned 32-bit numbers. Elements lie as the platform lays them out: the
// first dimension varies fastest, so element (j, i) of a two-dimensional array
// with first dimension n is element j + n * i of the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

namespace quor {

enum class VarType : std::uint16_t {
  Empty = 0,
  UI1 = 0x0011,
  UI4 = 0x0013,
  Array = 0x2000,
};

inline constexpr std::uint16_t VT_EMPTY = 0;
inline constexpr std::uint16_t VT_UI1 = 0x0011;
inline constexpr std::uint16_t VT_UI4 = 0x0013;
inline constexpr std::uint16_t VT_ARRAY = 0x2000;
inline constexpr std::uint16_t VT_ARRAY_UI1 = VT_ARRAY | VT_UI1;  // 0x2011
inline constexpr std::uint16_t VT_ARRAY_UI4 = VT_ARRAY | VT_UI4;  // 0x2013

class SafeArray {
 public:
  SafeArray() = default;

  // SafeArrayCreateVector: one dimension of `count` elements, zero-filled.
  static SafeArray CreateVector(std::uint16_t elementType, std::size_t count);
  // SafeArrayCreate: `counts` gives each dimension's element count, first
  // dimension first.
  static SafeArray Create(std::uint16_t elementType, std::initializer_list<std::size_t> counts);

  std::uint16_t ElementType() const { return elementType_; }
  std::size_t Dimensions() const { return counts_.size(); }
  std::size_t Count(std::size_t dimension) const { return counts_.at(dimension); }
  std::int32_t LowerBound(std::size_t) const { return 0; }
  std::size_t ElementSize() const { return elementType_ == VT_UI4 ? 4 : 1; }
  std::size_t ElementCount() const { return data_.size() / ElementSize(); }

  // SafeArrayAccessData: the raw element storage.
  std::span<std::uint8_t> Bytes() { return data_; }
  std::span<const std::uint8_t> Bytes() const { return data_; }

  // Element access by index per dimension (first dimension first).
  std::size_t FlatIndex(std::initializer_list<std::size_t> indices) const;
  void PutByte(std::initializer_list<std::size_t> indices, std::uint8_t value) {
    data_.at(FlatIndex(indices)) = value;
  }
  std::uint8_t GetByte(std::initializer_list<std::size_t> indices) const {
    return data_.at(FlatIndex(indices));
  }
  void PutNumber(std::size_t index, std::uint32_t value);
  std::uint32_t GetNumber(std::size_t index) const;

  friend bool operator==(const SafeArray&, const SafeArray&) = default;

 private:
  std::uint16_t elementType_ = VT_EMPTY;
  std::vector<std::size_t> counts_;
  std::vector<std::uint8_t> data_;
};

}  // namespace quor
