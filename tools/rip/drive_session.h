#pragma once
// Reaching a drive through the manager, as every subcommand does first:
// InitManager, then the drive under the letter a person gave (or the first
// drive), and the CDDB settings a person asked for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/cd_manager_interface.h"

namespace quor::rip {

// The one-letter form the manager compares with: "d", "D" and "D:" give "D".
// Throws RipError (NoSuchDrive) for anything that is not a drive letter.
std::string NormalizedDriveLetter(std::string_view text);

// Every drive the manager lists, in its order (InitManager first).
std::vector<ComPtr<ICD_Rom>> AllDrives(ICD_Manager& manager);

// The drive under `letter`, or the first listed drive when `letter` is
// empty. Throws RipError (NoSuchDrive) when there is none.
ComPtr<ICD_Rom> FindDrive(ICD_Manager& manager, std::string_view letter);

// A string getter's text, trailing blanks removed when `trim`.
std::string Text(ICD_Rom& rom, HRESULT (ICD_Rom::*getter)(BString*), bool trim = false);
std::string DriveLetter(ICD_Rom& rom);

// The CDDB options of the manager a person may set (option numbers of
// SetCDDBOption). They are the server's: every client of it sees them.
struct CddbSettings {
  std::optional<std::string> host;
  std::optional<std::int32_t> port;
  std::optional<std::string> email;
};

// Sets what `settings` holds; after InitManager, so that the start-up
// address fetch does not replace the host.
void ApplyCddbSettings(ICD_Manager& manager, const CddbSettings& settings);

// Splits "host[:port]"; throws RipError (Usage) on a bad port.
void ParseCddbServer(std::string_view text, CddbSettings& settings);

}  // namespace quor::rip
