#pragma once
// The two conversions between automation strings and the narrow 8-bit text the
// objects keep inside. The ANSI code page is Windows-1252 with '?' as its
// default character.
#include <string>
#include <string_view>

#include "automation/bstring.h"

namespace quor {

// Narrow text up to its first zero byte as a new automation string. Empty
// text gives an empty string, not a null one.
BString ConvertToWide(std::string_view narrow);

// An automation string up to its first zero character as narrow text. A null
// string gives empty text; a character Windows-1252 lacks becomes '?'.
std::string ConvertToNarrow(const BString& wide);

}  // namespace quor
