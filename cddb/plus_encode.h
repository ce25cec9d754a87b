#pragma once
// The '+' form of the CDDB hello: the protocol separates the hello's words
// with '+', so an at sign or a space inside a value becomes '+' as well
// (user@host and "Harmovex v7.4" go out as user+host and Harmovex+v7.4).
#include <span>
#include <string>

namespace quor {

// Every '@' and ' ' of the string, the first character included, becomes '+'.
void PlusEncodeString(std::string& text);

// The text runs to its first NUL or to the end of the span. From its second
// character on, every '@' and ' ' becomes '+'; the first character is never
// changed. An empty text is left alone.
void PlusEncodeTail(std::span<char> text);

}  // namespace quor
