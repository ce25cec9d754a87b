#pragma once
// The CDDB disc identifier of the disc in a drive, with the frame offsets of
// its tracks and its play time, as the query command carries them.
#include <cstdint>
#include <span>
#include <vector>

#include "automation/cd_rom_interface.h"

namespace quor {

// The working table: room for 99 tracks and the lead-out, 8 bytes each.
inline constexpr std::size_t kWorkingDescriptors = 100;
inline constexpr std::size_t kDescriptorSize = 8;
inline constexpr std::uint8_t kHighestTrackNumber = 99;

struct DiscIdInfo {
  std::uint32_t m_DiscId = 0;
  std::uint32_t m_NumTracks = 0;
  std::vector<std::uint32_t> m_FrameOffsets;  // m_NumTracks of them, from 00:00:00, lead-in included
  std::uint32_t m_TotalSeconds = 0;           // lead-out seconds minus the first track's: the ID's middle field
  // The disc's whole playing length, lead-out / 75 with the lead-in counted:
  // what the query's length field carries and an entry's "# Disc length"
  // holds. It differs from m_TotalSeconds by the first track's start, which
  // on a disc with hidden audio before track 1 is far past any server's
  // tolerance.
  std::uint32_t m_DiscLengthSeconds = 0;
};

// The sum of the number's decimal figures; 0 for 0.
std::uint32_t DecimalFigureSum(std::uint32_t number);

// The identifier of a table of contents: `descriptors` are the drive's track
// descriptors back to back (descriptor 0 the first track, descriptor N the
// lead-out, N = last - first + 1), of which bytes 5, 6 and 7 are read as
// minute, second and frame. Descriptors beyond the bytes given, and beyond
// the working table's 100, read as zero.
//
// A table whose last track is below its first or above 99 describes no disc
// that can exist, and would reach past the working table and the 100 offsets;
// it counts as no table at all: the all-zero table of a drive that delivered
// nothing (disc ID 00000001, one track at offset 0, 0 seconds).
DiscIdInfo DiscIdFromTable(std::uint8_t firstTrack, std::uint8_t lastTrack, std::span<const std::uint8_t> descriptors);

// Reads the drive's table of contents in minute:second:frame form (the
// drive's own address-form flag is put back as it was, whatever the read
// gives) and computes its identifier. A drive that delivers no table gives
// the all-zero table's identifier. Always succeeds.
DiscIdInfo ComputeDiscId(ICD_Rom& drive);

}  // namespace quor
