/*
 * Turns the drive's capability getters into lines of text by way of one constant table. Each row
 * pairs a label with a pointer to a member function of ICD_Rom, and its unit says which of the two
 * pointers to call and how to word the answer. CapabilitiesReported is asked first, and its result
 * is handed to CapabilityValue for each row, since a flag alone cannot tell "no" from "no answer".
 * Nothing is kept between calls.
 */
#include "tools/rip/capability_table.h"

#include <cstdio>
#include <limits>

namespace quor::rip {
namespace {

using R = ICD_Rom;
using U = CapabilityUnit;

// The unit decides which pointer is called, without a null check: a YesNo row must fill the first
// one (flag), every other unit the second (number).
constexpr CapabilityRow kRows[] = {
    {"Reads CD-R discs", U::YesNo, &R::CanReadCDRMedia, nullptr},
    {"Reads CD-RW discs", U::YesNo, &R::CanReadCDEMedia, nullptr},
    {"Reads fixed-packet CD-R discs (method 2)", U::YesNo, &R::CanReadCDR2Media, nullptr},
    {"Writes CD-R discs", U::YesNo, &R::CanWriteCDRMedia, nullptr},
    {"Writes CD-RW discs", U::YesNo, &R::CanWriteCDEMedia, nullptr},
    {"Plays audio CDs", U::YesNo, &R::CanPlayAudioCD, nullptr},
    {"Delivers a composite audio and video stream", U::YesNo, &R::CanDeliverCompositeStream, nullptr},
    {"Digital output on port 1", U::YesNo, &R::SupportsDIOnPort1, nullptr},
    {"Digital output on port 2", U::YesNo, &R::SupportsDIOnPort2, nullptr},
    {"Reads mode 2 form 1 sectors", U::YesNo, &R::CanReadForm1Sectors, nullptr},
    {"Reads mode 2 form 2 sectors", U::YesNo, &R::CanReadForm2Sectors, nullptr},
    {"Reads multi-session discs", U::YesNo, &R::CanReadMultiSessionCD, nullptr},
    {"Reads audio frames (CD-DA)", U::YesNo, &R::SupportsCDDA, nullptr},
    {"Audio stream is accurate", U::YesNo, &R::SupportsStreamIsAccurate, nullptr},
    {"Returns R-W sub-channel data", U::YesNo, &R::CanRWInfoBeReturnedInSubChannel, nullptr},
    {"R-W data de-interleaved and corrected", U::YesNo, &R::IsRWInfoReturnedDeinterleavedAndErrorCorrected, nullptr},
    {"C2 error pointers", U::YesNo, &R::SupportsC2ErrorPointers, nullptr},
    {"Returns ISRC codes", U::YesNo, &R::CanReturnISRCInfo, nullptr},
    {"Returns the media catalogue number", U::YesNo, &R::CanReturnMediaCatalogNumber, nullptr},
    {"Can lock the disc in", U::YesNo, &R::CanPreventAllowLockMediaInCDRom, nullptr},
    {"Disc is locked", U::YesNo, &R::IsCDRomLocked, nullptr},
    {"Prevent jumper set", U::YesNo, &R::IsPreventJumperSet, nullptr},
    {"Ejects on command", U::YesNo, &R::CanCDRomEjectMediaViaStartStop, nullptr},
    {"Loading mechanism", U::Mechanism, nullptr, &R::GetDiskLoadingMechanism},
    {"Separate channel volume", U::YesNo, &R::CanChannelVolumeBeControlledIndependently, nullptr},
    {"Separate channel mute", U::YesNo, &R::CanChannelMuteBeControlledIndependently, nullptr},
    {"Reports disc presence per slot", U::YesNo, &R::SupportsDiskPresent, nullptr},
    {"Software slot selection", U::YesNo, &R::SupportsSoftwareSlotSelection, nullptr},
    {"Maximum read speed", U::Speed, nullptr, &R::GetMaxSpeed},
    {"Volume levels", U::Count, nullptr, &R::GetNumberDiscreteVolumeLevels},
    {"Buffer size", U::Kilobytes, nullptr, &R::GetOutputBufferSize},
    {"Current read speed", U::Speed, nullptr, &R::GetCurrentReadSpeed},
    {"S units per M unit (MSF)", U::Count, nullptr, &R::GetNumSUnitsPerM},
    {"F units per S unit (MSF)", U::Count, nullptr, &R::GetNumFUnitsPerS},
    {"Inactivity timer multiplier", U::Count, nullptr, &R::GetInactivityMultiplier},
};

constexpr const char* kNotReported = "not reported";
// What no getter writes, so an output it left alone can be told apart.
constexpr VARIANT_BOOL kUnwrittenFlag = std::numeric_limits<VARIANT_BOOL>::min();
// Kept apart from -1, which a getter writes itself when the drive gave no capabilities page.
constexpr std::int32_t kUnwrittenNumber = std::numeric_limits<std::int32_t>::min();

std::string Mechanism(std::int32_t type) {
  // Type 3 has no wording of its own and comes out as "type 3", like every number from 6 up.
  switch (type) {
    case 0: return "caddy";
    case 1: return "tray";
    case 2: return "pop-up";
    case 4: return "changer, discs one by one";
    case 5: return "changer, magazine";
    default: return "type " + std::to_string(type);
  }
}

}  // namespace

std::span<const CapabilityRow> CapabilityRows() { return kRows; }

bool CapabilitiesReported(ICD_Rom& rom) {
  std::int32_t speed = kUnwrittenNumber;
  // A speed of 0 still counts as reported; only a failed call, an untouched output or -1 does not.
  return rom.GetMaxSpeed(&speed) == S_OK && speed != kUnwrittenNumber && speed != -1;
}

std::string CapabilityValue(ICD_Rom& rom, const CapabilityRow& row, bool reported) {
  if (row.unit == U::YesNo) {
    VARIANT_BOOL value = kUnwrittenFlag;
    // The flag needs `reported` because a missing page reads as a plain 0, which would otherwise
    // be shown as "no".
    if ((rom.*row.flag)(&value) != S_OK || value == kUnwrittenFlag || !reported) return kNotReported;
    return FromVariantBool(value) ? "yes" : "no";
  }
  std::int32_t value = kUnwrittenNumber;
  // Numbers carry their own mark for a missing page (-1), so `reported` plays no part here.
  if ((rom.*row.number)(&value) != S_OK || value == kUnwrittenNumber || value == -1) return kNotReported;
  char text[64];
  switch (row.unit) {
    case U::Speed:
      // The multiple is rounded to a whole number: 8467 / 176.4 is 47.998, shown as "8467 kB/s
      // (48x)".
      std::snprintf(text, sizeof text, "%d kB/s (%.0fx)", value, value / 176.4);
      return text;
    case U::Kilobytes:
      return std::to_string(value) + " KB";
    case U::Mechanism:
      return Mechanism(value);
    // Only Count gets here, as YesNo has returned above.
    default:
      return std::to_string(value);
  }
}

}  // namespace quor::rip
