// quor-rip list: every drive the server found, and what disc it holds.
#include <ostream>

#include "tools/rip/commands.h"
#include "tools/rip/disc.h"

namespace quor::rip {

void ListDrives(ICD_Manager& manager, std::ostream& out) {
  const std::vector<ComPtr<ICD_Rom>> drives = AllDrives(manager);
  if (drives.empty()) {
    out << "The server found no CD-ROM drive.\n";
    return;
  }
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

}  // namespace quor::rip
