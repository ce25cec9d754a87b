#pragma once
// The disc's names from CDDB, the way the manager expects a client to get
// them: AreMultipleCDDBResultsPresent does the lookup and, with a single
// match, stores the names in the drive itself; with several matches the
// client lets the person pick one, reads its entry with GetCDDBDiskInfo and
// stores the names in the drive itself.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/cd_manager_interface.h"
#include "tools/rip/disc_names.h"

namespace quor::rip {

// Chooses one of several matches: its index, or nullopt for none.
using MatchPicker = std::function<std::optional<std::size_t>(const std::vector<CDDB_QueryItem>&)>;

enum class LookupOutcome {
  Found,        // names are in the drive's cache and in `names`
  NoMatch,      // the server could not be reached, or knows no such disc
  NotChosen,    // several matches and none was picked
  NoEntry,      // the chosen match's entry could not be read
};

struct LookupResult {
  LookupOutcome outcome = LookupOutcome::NoMatch;
  DiscNames names;
  std::size_t matches = 0;  // how many the server offered (0 when it was not asked)
  std::string message;      // a sentence for people when not Found
};

// Looks up the disc in drive `letter` (whose object is `rom`). A cache that
// holds this disc's ID but no names (an earlier lookup found nothing, or
// several matches were never resolved) is looked up again; `refresh` looks
// up again in any case.
LookupResult LookUpNames(ICD_Manager& manager, ICD_Rom& rom, const std::string& letter, std::size_t trackCount,
                         const MatchPicker& pick, bool refresh);

// "rock 0c01a202: Artist / Title (exact)".
std::string DescribeMatch(const CDDB_QueryItem& item);

}  // namespace quor::rip
