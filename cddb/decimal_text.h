#pragma once
// Numbers at the start of a protocol text, read as the C library's atoi reads
// them, without its undefined overflow.
#include <cstdint>
#include <string_view>

namespace quor {

// Optional leading white space and sign, then decimal figures up to the first
// other character; 0 when the text does not start with a number. A value
// beyond the 32-bit range stops at its limit.
std::int32_t ReadLeadingDecimal(std::string_view text);

}  // namespace quor
