// quor-rip list: every drive the server found, and what disc it holds, and
// each device it could not open, with the reason.
#include <ostream>

#include "tools/rip/commands.h"
#include "tools/rip/disc.h"

namespace quor::rip {
namespace {

void ListDriveDetails(const std::vector<ComPtr<ICD_Rom>>& drives, std::ostream& out) {
  for (const ComPtr<ICD_Rom>& rom : drives) {
    const std::string identity = Text(*rom, &ICD_Rom::GetVendor, true) + " " +
                                 Text(*rom, &ICD_Rom::GetProductID, true) + " " +
                                 Text(*rom, &ICD_Rom::GetRevision, true);
    out << DriveLetter(*rom) << ": " << Text(*rom, &ICD_Rom::GetCDId) << "\n";
    out << "    identity:  " << identity << "\n";
    Disc disc;
    try {
      disc = ReadDisc(*rom);
    } catch (const std::exception&) {
      // A drive that does not answer shows as one without a disc.
    }
    if (disc.Empty()) {
      out << "    disc in:   no\n";
      continue;
    }
    VARIANT_BOOL audio = kFalse;
    rom->IsDigitalAudioCD(&audio);
    out << "    disc in:   yes, " << disc.tracks.size() << (disc.tracks.size() == 1 ? " track, " : " tracks, ")
        << MinutesSeconds(disc.leadOut - disc.tracks.front().start) << "\n";
    out << "    all audio: " << (FromVariantBool(audio) ? "yes" : "no") << "\n";
  }
}

}  // namespace

void ListDrives(ICD_Manager& manager, std::ostream& out, const DriveProblemSource& problems) {
  const std::vector<ComPtr<ICD_Rom>> drives = AllDrives(manager);
  if (drives.empty()) out << "The server found no CD-ROM drive.\n";
  ListDriveDetails(drives, out);
  // A drive left out for a reason the server knows (a permission, most
  // often) is named with it, so that "no drive" is never the whole story.
  if (problems)
    for (const DriveProblem& problem : problems())
      out << problem.letter << ": cannot open " << problem.device << ": " << problem.reason << "\n";
}

}  // namespace quor::rip
