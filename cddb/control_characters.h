#pragma once
// Texts that travel in a request line or a header as they stand: a control
// character there (CR and LF above all) would end the line and let whoever
// chose the text write header lines or further lines of their own.
#include <string_view>

namespace quor {

// True when the text holds a C0 control character (NUL, CR, LF, tab and the
// rest below 20h) or DEL.
bool HoldsControlCharacter(std::string_view text);

}  // namespace quor
