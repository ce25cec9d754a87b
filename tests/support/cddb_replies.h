#pragma once
// CDDB replies for the fixture server that the ripping tests share: one disc
// entry, a single exact match and two inexact ones.
#include <string>

namespace quor::testing {

inline const std::string kEntry =
    "210 rock 0c01a202 CD database entry follows\r\n"
    "DTITLE=Entry Artist / Entry Album\r\nTTITLE0=First Song\r\nTTITLE1=Second/Song\r\nTTITLE2=Third\r\n.\r\n";
inline const std::string kOneMatch = "200 rock 0c01a202 The Artist / The Album\r\n";
inline const std::string kTwoMatches =
    "211 Found inexact matches, list follows (until terminating `.')\r\n"
    "rock 0c01a202 Wrong Artist / Wrong Album\r\njazz 0c01a2ff Right Artist / Right Album\r\n.\r\n";

}  // namespace quor::testing
