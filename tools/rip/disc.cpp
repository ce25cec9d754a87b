#include "tools/rip/disc.h"

#include <algorithm>
#include <cstdio>

#include "tools/rip/rip_error.h"

namespace quor::rip {
namespace {

constexpr std::uint8_t kLeadOutNumber = 0xAA;
constexpr std::uint8_t kDataTrackControl = 0x04;
constexpr std::size_t kDescriptorBytes = 8;

}  // namespace

bool Disc::AllAudio() const {
  for (const Track& track : tracks)
    if (!track.audio) return false;
  return true;
}

const Track* Disc::Find(int number) const {
  for (const Track& track : tracks)
    if (track.number == number) return &track;
  return nullptr;
}

std::uint32_t Disc::ReadableEnd(std::uint32_t frame) const {
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const Track& track = tracks[i];
    if (track.audio || track.start < frame) continue;
    // On an enhanced CD the audio before the data session ends at its own
    // session's lead-out, which the drive's track length already leaves out:
    // the frames between are no audio and cannot be read.
    if (i > 0 && tracks[i - 1].audio && tracks[i - 1].End() >= frame) return std::min(track.start, tracks[i - 1].End());
    return track.start;
  }
  return leadOut;
}

Disc ReadDisc(ICD_Rom& rom) {
  std::uint16_t tocLength = 0;
  std::uint8_t first = 0, last = 0;
  Variant array;
  // The drive answers 1 (not 0) when it read the table; 4 when it was never
  // initialised.
  const HRESULT read = rom.ReadTableOfContents(&tocLength, &first, &last, &array);
  ThrowIfCallFailed(read, "read the table of contents");
  if (read != kStatusDone) throw RipError(ExitCode::ReadFailed, "The drive did not give its table of contents.");

  Disc disc;
  disc.firstTrack = first;
  disc.lastTrack = last;
  if (last == 0 || array.Type() != VT_ARRAY_UI1 || array.Array().Dimensions() != 2) return disc;
  const SafeArray& descriptors = array.Array();
  const std::size_t count = descriptors.Count(1);
  if (descriptors.Count(0) != kDescriptorBytes) return disc;

  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t control = descriptors.GetByte({1, i}) & 0x0F;
    const std::uint8_t number = descriptors.GetByte({2, i});
    if (number == kLeadOutNumber || number == 0 || number < first || number > last) continue;
    Track track;
    track.number = number;
    track.audio = (control & kDataTrackControl) == 0;
    std::uint32_t start = 0, length = 0;
    rom.GetStartFrameOfTrack(number, &start);
    if (rom.GetTrackLength(static_cast<std::uint16_t>(i + 1), &length) != S_OK) continue;
    track.start = start;
    track.length = length;
    disc.tracks.push_back(track);
  }
  if (!disc.tracks.empty()) disc.leadOut = disc.tracks.back().End();
  return disc;
}

std::string MinutesSeconds(std::uint32_t frames) {
  const std::uint32_t seconds = frames / kFramesPerSecond;
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u", seconds / 60, seconds % 60);
  return text;
}

}  // namespace quor::rip
