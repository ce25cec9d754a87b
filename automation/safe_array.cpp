/*
 * Builds zero-filled arrays and gives bounds-checked access to their elements. FlatIndex turns one
 * index per dimension into an element position, while PutNumber and GetNumber take that position
 * directly.
 */
#include "automation/safe_array.h"

#include <stdexcept>

namespace quor {

SafeArray SafeArray::CreateVector(std::uint16_t elementType, std::size_t count) {
  return Create(elementType, {count});
}

SafeArray SafeArray::Create(std::uint16_t elementType, std::initializer_list<std::size_t> counts) {
  SafeArray array;
  array.elementType_ = elementType;
  array.counts_.assign(counts);
  std::size_t total = 1;
  for (const std::size_t count : counts) total *= count;
  // The storage is counted in bytes: counts {3, 2} of VT_UI4 take 6 * 4 = 24.
  array.data_.assign(total * array.ElementSize(), 0);
  return array;
}

std::size_t SafeArray::FlatIndex(std::initializer_list<std::size_t> indices) const {
  if (indices.size() != counts_.size()) throw std::out_of_range("SafeArray: wrong dimension count");
  std::size_t flat = 0;
  std::size_t stride = 1;
  std::size_t d = 0;
  for (const std::size_t index : indices) {
    if (index >= counts_[d]) throw std::out_of_range("SafeArray: index out of bounds");
    // With counts {3, 2}, indices (1, 1) give 1 * 1 + 1 * 3 = 4.
    flat += index * stride;
    stride *= counts_[d];
    ++d;
  }
  return flat;
}

void SafeArray::PutNumber(std::size_t index, std::uint32_t value) {
  // Arrays of bytes are refused too, since the offset below assumes 4-byte elements.
  if (index >= ElementCount() || ElementSize() != 4) throw std::out_of_range("SafeArray: number");
  std::memcpy(data_.data() + index * 4, &value, 4);
}

std::uint32_t SafeArray::GetNumber(std::size_t index) const {
  if (index >= ElementCount() || ElementSize() != 4) throw std::out_of_range("SafeArray: number");
  std::uint32_t value;
  std::memcpy(&value, data_.data() + index * 4, 4);
  return value;
}

}  // namespace quor
