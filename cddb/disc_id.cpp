#include "cddb/disc_id.h"

#include <algorithm>
#include <array>

namespace quor {
namespace {

// A drive's read status that says the table was read and the outputs filled.
constexpr HRESULT kTableRead = 1;

using WorkingTable = std::array<std::array<std::uint8_t, kDescriptorSize>, kWorkingDescriptors>;

struct Msf {
  std::uint32_t minute = 0;
  std::uint32_t second = 0;
  std::uint32_t frame = 0;

  std::uint32_t Seconds() const { return minute * 60 + second; }  // frames dropped
  std::uint32_t Frames() const { return Seconds() * 75 + frame; }
};

Msf StartOf(const WorkingTable& table, std::size_t position) {
  if (position >= table.size()) return {};
  const auto& descriptor = table[position];
  return {descriptor[5], descriptor[6], descriptor[7]};
}

}  // namespace

std::uint32_t DecimalFigureSum(std::uint32_t number) {
  std::uint32_t sum = 0;
  for (; number != 0; number /= 10) sum += number % 10;
  return sum;
}

DiscIdInfo DiscIdFromTable(std::uint8_t firstTrack, std::uint8_t lastTrack, std::span<const std::uint8_t> descriptors) {
  WorkingTable table{};
  if (lastTrack < firstTrack || lastTrack > kHighestTrackNumber) {
    firstTrack = 0;
    lastTrack = 0;
  } else {
    // Descriptors 0 to last, at most the working table's 100.
    const std::size_t count = std::min<std::size_t>(std::size_t{lastTrack} + 1, kWorkingDescriptors);
    const std::size_t bytes = std::min(count * kDescriptorSize, descriptors.size());
    for (std::size_t i = 0; i < bytes; ++i) table[i / kDescriptorSize][i % kDescriptorSize] = descriptors[i];
  }

  DiscIdInfo info;
  // At most 100: a first track of 0 and a last of 99 give 100 tracks, whose
  // lead-out (descriptor 100) lies beyond the table and reads as zero.
  const std::uint32_t numTracks = std::uint32_t{lastTrack} - firstTrack + 1;
  std::uint32_t figureSum = 0;
  info.m_FrameOffsets.reserve(numTracks);
  for (std::uint32_t k = 0; k < numTracks; ++k) {
    const Msf start = StartOf(table, k);
    info.m_FrameOffsets.push_back(start.Frames());
    figureSum += DecimalFigureSum(start.Seconds());
  }
  info.m_TotalSeconds = StartOf(table, numTracks).Seconds() - StartOf(table, 0).Seconds();
  info.m_DiscLengthSeconds = StartOf(table, numTracks).Frames() / 75;
  info.m_NumTracks = numTracks;
  // The three fields are ORed as they stand: neither the total nor the track
  // count is masked to its field.
  info.m_DiscId = ((figureSum % 255) << 24) | (info.m_TotalSeconds << 8) | numTracks;
  return info;
}

DiscIdInfo ComputeDiscId(ICD_Rom& drive) {
  VARIANT_BOOL usedMsf = kFalse;
  drive.IsTOCReturnedInMSFFormat(&usedMsf);
  drive.SetUseMSF(kTrue);
  std::uint16_t tocLength = 0;
  std::uint8_t firstTrack = 0;
  std::uint8_t lastTrack = 0;
  Variant trackArray;
  const HRESULT read = drive.ReadTableOfContents(&tocLength, &firstTrack, &lastTrack, &trackArray);
  drive.SetUseMSF(usedMsf);

  std::span<const std::uint8_t> descriptors;
  if (read == kTableRead && trackArray.Type() == VT_ARRAY_UI1) descriptors = trackArray.Array().Bytes();
  return DiscIdFromTable(firstTrack, lastTrack, descriptors);
}

}  // namespace quor
