#pragma once
// What the CDDB server's replies carry: the matches of a query, turned into
// a list of records, and the disc entry of a read with its track titles.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/cddb_records.h"

namespace quor {

// --- Query reply ------------------------------------------------------------

inline constexpr int kQueryExactMatch = 200;
inline constexpr int kQueryInexactMatches = 211;
// An inexact-match list is read for at most this many lines after its status line.
inline constexpr int kMaxInexactMatchLines = 100;

// One match line: category, space, disc ID, space, artist "/" title, CR LF.
// The category has at most 11 characters, the disc ID at most 8 (an empty one
// passes), and the "/" lies within the first 81 characters of the rest. One
// space before the "/" and one after it are left out of artist and title;
// only the first "/" splits. False, and `item` untouched, when the line has
// not that form.
bool ParseQueryLine(std::string_view line, CDDB_QueryItem& item);

// Replaces `list` with the matches of a query reply whose HTTP header is gone:
// the one match of a 200 line (exact), or those of a 211 list (inexact) up to
// its "." line, the end of the text or the line limit. Lines that do not parse
// are skipped. Any other status, and an empty reply, leave `list` empty.
void ReadQueryReply(std::string reply, std::vector<CDDB_QueryItem>& list);

// --- Disc entry -------------------------------------------------------------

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
