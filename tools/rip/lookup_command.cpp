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

  const LookupResult result = LookUpNames(manager, *rom, letter, disc.tracks.size(), pick, request.refresh);
  if (result.outcome != LookupOutcome::Found) throw RipError(ExitCode::NoNames, result.message);
  std::uint32_t discId = 0;
  rom->GetCachedDiskID(&discId);
  char id[16];
  std::snprintf(id, sizeof id, "%08x", discId);
  out << "Artist:  " << result.names.artist << "\n";
  out << "Album:   " << result.names.album << "\n";
  out << "Disc ID: " << id << "\n";
  for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d", disc.tracks[i].number);
    out << "  " << number << "  " << result.names.Title(i + 1) << "\n";
  }
  out << "The names are stored in drive " << letter << ": for the next rip.\n";
}

}  // namespace quor::rip
