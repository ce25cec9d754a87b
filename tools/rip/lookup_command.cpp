// quor-rip lookup: the disc's names from CDDB, stored in the drive.
#include <cstdio>
#include <ostream>

#include "tools/rip/commands.h"
#include "tools/rip/disc.h"
#include "tools/rip/rip_error.h"

namespace quor::rip {

void LookUpDisc(ICD_Manager& manager, const LookupRequest& request, const MatchPicker& pick, std::ostream& out) {
  const ComPtr<ICD_Rom> rom = FindDrive(manager, request.drive);
  ApplyCddbSettings(manager, request.cddb);
  const std::string letter = DriveLetter(*rom);
  const Disc disc = ReadDisc(*rom);
  if (disc.Empty()) throw RipError(ExitCode::NoDisc, "There is no disc in drive " + letter + ":.");

  // The entry is asked of the server itself: a drive's cache may hold the
  // names of an earlier lookup whose entry the manager no longer has.
  const LookupResult result = LookUpNames(manager, *rom, letter, disc.tracks.size(), pick,
                                          request.refresh || request.raw, request.serverLine, request.raw);
  if (result.outcome != LookupOutcome::Found) throw RipError(ExitCode::NoNames, result.message);
  char id[16];
  std::snprintf(id, sizeof id, "%08x", result.discId);
  out << "Artist:  " << EscapeForTerminal(result.names.artist) << "\n";
  out << "Album:   " << EscapeForTerminal(result.names.album) << "\n";
  out << "Disc ID: " << id << "\n";
  for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d", disc.tracks[i].number);
    out << "  " << number << "  " << EscapeForTerminal(result.names.Title(i + 1)) << "\n";
  }
  if (request.raw) {
    if (result.entry.empty()) {
      out << "The CDDB server did not send the entry again.\n";
    } else {
      out << "CDDB entry:\n" << EscapeForTerminal(result.entry, /*keepLines=*/true);
      if (!result.entry.ends_with('\n')) out << "\n";
    }
  }
  out << "The names are stored in drive " << letter << ": for the next rip.\n";
}

}  // namespace quor::rip
