#pragma once
// The 16-bit automation boolean. The system writes 1 for true (not the
// platform's usual -1) and 0 for false; an incoming value is true when not 0.
#include <cstdint>

namespace quor {

using VARIANT_BOOL = std::int16_t;

inline constexpr VARIANT_BOOL kTrue = 1;
inline constexpr VARIANT_BOOL kFalse = 0;

constexpr VARIANT_BOOL ToVariantBool(bool value) { return value ? kTrue : kFalse; }
constexpr bool FromVariantBool(VARIANT_BOOL value) { return value != 0; }

}  // namespace quor
