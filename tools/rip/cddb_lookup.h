#pragma once
// The disc's names from CDDB, the way the manager expects a client to get
// them: AreMultipleCDDBResultsPresent does the lookup and, with a single
// match, stores the names in the drive itself; with several matches the
// client lets the person pick one, reads its entry with GetCDDBDiskInfo and
// stores the names in the drive itself.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/cd_manager_interface.h"
#include "tools/rip/disc_names.h"

namespace quor::rip {

// Chooses one of several matches: its index, or nullopt for none.
using MatchPicker = std::function<std::optional<std::size_t>(const std::vector<CDDB_QueryItem>&)>;

// The first line the CDDB server answered the last exchange with, empty when
// nothing came; nullopt when the server cannot say (one without that call).
// The published interface tells a lookup without matches only by its failing
// status, so this is how the client says which case it was.
using ReplyLineSource = std::function<std::optional<std::string>()>;

enum class LookupOutcome {
  Found,        // names are in the drive's cache and in `names`
  NoMatch,      // the server answered that it knows no such disc
  Unreachable,  // nothing came back: no such host, no connection, no answer in time
  Refused,      // the server answered with an error (its line is in the message)
  Unreadable,   // the server's answer was no list of matches (cut short, not CDDB)
  NoNames,      // no match, and the server cannot say why
  NotChosen,    // several matches and none was picked
  NoEntry,      // the chosen match's entry could not be read
};

struct LookupResult {
  LookupOutcome outcome = LookupOutcome::NoNames;
  DiscNames names;
  std::uint32_t discId = 0;  // the disc's CDDB ID, as the drive's cache holds it
  std::size_t matches = 0;   // how many the server offered (0 when it was not asked)
  std::string message;       // a sentence for people when not Found; it names the disc ID
  std::string entry;         // the match's entry as the server sent it, when asked for
};

// `text` safe to write to a terminal: every control character (C0, DEL and
// the C1 range), and every byte that is no part of UTF-8, as \xNN; a
// backslash as \\. With `keepLines` a line end stays one (CR LF and LF as LF).
std::string EscapeForTerminal(std::string_view text, bool keepLines = false);

// What a lookup without matches says, by the server's line.
LookupOutcome OutcomeOfReplyLine(const std::optional<std::string>& line);

// Looks up the disc in drive `letter` (whose object is `rom`). A cache that
// holds this disc's ID but no names (an earlier lookup found nothing, or
// several matches were never resolved) is looked up again; `refresh` looks
// up again in any case.
// With `wantEntry` the result also holds the match's entry (asked of the
// server once more for a single match).
LookupResult LookUpNames(ICD_Manager& manager, ICD_Rom& rom, const std::string& letter, std::size_t trackCount,
                         const MatchPicker& pick, bool refresh, const ReplyLineSource& serverLine = {},
                         bool wantEntry = false);

// "rock 0c01a202: Artist / Title (exact)", escaped for a terminal.
std::string DescribeMatch(const CDDB_QueryItem& item);

}  // namespace quor::rip
