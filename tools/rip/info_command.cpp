// quor-rip info: a drive's identity, its capabilities and its disc's table
// of contents.
#include <cstdio>
#include <ostream>

#include "tools/rip/capability_table.h"
#include "tools/rip/commands.h"
#include "tools/rip/disc.h"

namespace quor::rip {
namespace {

// Text already as wide as the column is returned whole; without that test the unsigned subtraction
// would wrap around.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::int32_t Number(ICD_Rom& rom, HRESULT (ICD_Rom::*getter)(std::int32_t*)) {
  // The getter's status is not looked at, so a call that fails without writing shows as 0.
  std::int32_t value = 0;
  (rom.*getter)(&value);
  return value;
}

void ShowContents(ICD_Rom& rom, std::ostream& out) {
  const Disc disc = ReadDisc(rom);
  out << "\nTable of contents\n";
  if (disc.Empty()) {
    out << "  no disc\n";
    // Leaving here also protects the lead-out line, which calls front() on the track list.
    return;
  }
  out << "  Track  Kind   Start frame   Length\n";
  char line[128];
  for (const Track& track : disc.tracks) {
    std::snprintf(line, sizeof line, "  %5d  %-5s  %11u   %6s  (%u frames)\n", track.number,
                  track.audio ? "audio" : "data", track.start, MinutesSeconds(track.length).c_str(), track.length);
    out << line;
  }
  // The total runs from the first track's start, not from frame 0: a start of 32 and a lead-out of
  // 9032 give 9000 frames, "2:00".
  std::snprintf(line, sizeof line, "  lead-out      %11u   %6s  in all\n", disc.leadOut,
                MinutesSeconds(disc.leadOut - disc.tracks.front().start).c_str());
  out << line;
}

}  // namespace

// FindDrive throws before anything is printed. The disc is read last, so if ReadDisc throws, the
// identity and capabilities are already out.
void ShowDriveInfo(ICD_Manager& manager, const std::string& drive, std::ostream& out) {
  const ComPtr<ICD_Rom> rom = FindDrive(manager, drive);
  out << "Drive " << DriveLetter(*rom) << ":  " << Text(*rom, &ICD_Rom::GetCDId) << "\n";
  out << "  Vendor           " << Text(*rom, &ICD_Rom::GetVendor, true) << "\n";
  out << "  Product          " << Text(*rom, &ICD_Rom::GetProductID, true) << "\n";
  out << "  Revision         " << Text(*rom, &ICD_Rom::GetRevision, true) << "\n";
  out << "  Vendor-specific  " << Text(*rom, &ICD_Rom::GetVendorSpec, true) << "\n";
  out << "  SCSI address     " << Number(*rom, &ICD_Rom::GetHA) << ":" << Number(*rom, &ICD_Rom::GetTGT) << ":"
      << Number(*rom, &ICD_Rom::GetLUN) << "\n";
  out << "  Read overlap     " << Number(*rom, &ICD_Rom::GetNumOverlapFramesFromCDRom) << " frames, jitter "
      << Number(*rom, &ICD_Rom::GetNumJitterFramesFromCDRom) << " frames\n";

  out << "\nCapabilities\n";
  std::size_t width = 0;
  // The widest label is measured before any row is printed, so that the values line up in one
  // column.
  for (const CapabilityRow& row : CapabilityRows()) width = std::max(width, std::string(row.label).size());
  // Asked once for the whole table and handed to every row.
  const bool reported = CapabilitiesReported(*rom);
  for (const CapabilityRow& row : CapabilityRows())
    out << "  " << Padded(row.label, width) << "  " << CapabilityValue(*rom, row, reported) << "\n";

  ShowContents(*rom, out);
}

}  // namespace quor::rip
