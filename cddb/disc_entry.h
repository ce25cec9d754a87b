#pragma once
// A disc entry as the CDDB read command returns it, and the track titles in it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

inline constexpr std::string_view kEntryFollows = "210";

// The entry text of a read reply whose HTTP header is gone: everything after
// the first LF of a reply that starts with "210", up to and including the
// terminating "." line. Nothing for any other reply, or for a 210 line with
// nothing after it.
std::optional<std::string> EntryTextFromReadReply(std::string_view reply);

// The values of the entry's TTITLE lines ("TTITLE<n>=value"), in the order
// they come; the number after TTITLE is not read, so a title the entry
// spreads over two lines takes two places. Stops at a line that begins with
// "." and at the end of the last complete line.
std::vector<std::string> ScanTrackTitles(std::string entry);

}  // namespace quor
