#pragma once
// Reading an HTTP reply: the body without the header, and the status number.
#include <cstdint>
#include <string>
#include <string_view>

namespace quor {

// Keeps only the body of a reply that starts with "HTTP" (exactly so): the
// text after the first blank line. A text that does not start with "HTTP" is
// taken to be a body already and left alone; so is a reply without a blank
// line, or with nothing after it.
void StripHTTPHeader(std::string& reply);

// The number after the status line's first space, as atoi reads it; 0 when
// the text does not start with "HTTP" or holds no number there.
std::int32_t GetHTTPStatusCode(std::string_view reply);

}  // namespace quor
