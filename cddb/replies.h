#pragma once
// What the CDDB server's replies carry: the matches of a query, turned into
// a list of records, and the disc entry of a read with its titles.
//
// A reply that the protocol ends with a "." line is complete only with it:
// one cut short (a dropped connection, a time limit) carries no matches and
// no entry at all, never the part that came taken for the whole.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/cddb_records.h"

namespace quor {

// --- Query reply ------------------------------------------------------------

inline constexpr int kQueryExactMatch = 200;
inline constexpr int kQueryExactMatches = 210;  // several exact matches, list follows (level 4 and up)
inline constexpr int kQueryInexactMatches = 211;
// A match list is read for at most this many lines after its status line.
inline constexpr int kMaxInexactMatchLines = 100;

// One match line: category, space, disc ID, space, disc title, CR LF. The
// category has at most 11 characters and the disc ID at most 8 (an empty one
// passes). The disc title, its escapes decoded, splits into artist and title
// as an entry's DTITLE does (SplitDiscTitle). Names are decoded by
// DecodeReplyText. False, and
// `item` untouched, when the line has not that form.
bool ParseQueryLine(std::string_view line, CDDB_QueryItem& item);

// Replaces `list` with the matches of a query reply whose HTTP header is gone:
// the one match of a 200 line (exact), those of a 210 list (exact) or of a
// 211 list (inexact). A list counts only when its "." line came; of it the
// first 100 lines are read, and lines that do not parse are skipped. Any
// other status, a list cut short, and an empty reply leave `list` empty.
void ReadQueryReply(std::string reply, std::vector<CDDB_QueryItem>& list);

// --- Disc entry -------------------------------------------------------------

inline constexpr std::string_view kEntryFollows = "210";

// The entry text of a read reply whose HTTP header is gone: everything after
// the first LF of a reply that starts with "210", up to and including the
// terminating "." line. Nothing for any other reply, for a 210 line with
// nothing after it, or for an entry whose "." line never came.
std::optional<std::string> EntryTextFromReadReply(std::string_view reply);

// A disc title "artist / title" split at its first " / ". Without one, the
// protocol takes the artist and the title to be the same text.
struct DiscTitle {
  std::string artist, title;
};
DiscTitle SplitDiscTitle(std::string_view text);

// The fields of a disc entry as the protocol defines them. A key given on
// several lines (a long title is written that way) has its values joined in
// the order they come; the escapes \n, \t and \\ are decoded. Texts are as the
// server sent them (UTF-8 at protocol level 6): DecodeReplyText makes names.
struct DiscEntry {
  std::string artist, album;  // DTITLE
  std::string year;           // DYEAR
  std::string genre;          // DGENRE
  std::string extendedData;   // EXTD
  // TTITLEn and EXTTn at index n (0 for the first track); a track the entry
  // names no title for has an empty one.
  std::vector<std::string> trackTitles;
  std::vector<std::string> trackExtendedData;
};

// The entry text of EntryTextFromReadReply (lines ending in CR LF, "#"
// comment lines skipped) read up to its "." line; nothing when that line is
// missing. Track numbers above 99 are no track of a disc and are skipped.
std::optional<DiscEntry> ParseDiscEntry(std::string_view entry);

}  // namespace quor
