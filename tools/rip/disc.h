#pragma once
// The disc in a drive as the ripping client sees it: its tracks with their
// frames and kinds, and the lead-out, read through the drive's interface.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/cd_rom_interface.h"

namespace quor::rip {

inline constexpr std::uint32_t kFrameBytes = 2352;
inline constexpr std::uint32_t kFramesPerSecond = 75;

struct Track {
  int number = 0;
  bool audio = true;
  std::uint32_t start = 0;   // first frame (logical block address)
  std::uint32_t length = 0;  // frames up to the next track or the lead-out (GetTrackLength)
  std::uint32_t End() const { return start + length; }
};

struct Disc {
  int firstTrack = 0;
  int lastTrack = 0;
  std::uint32_t leadOut = 0;
  std::vector<Track> tracks;  // in table order

  bool Empty() const { return tracks.empty(); }
  bool AllAudio() const;
  const Track* Find(int number) const;
  // The first frame no read of audio up to `frame` should reach past: the
  // start of the next data track from there on (the end of the audio track
  // before it, when that ends earlier, as on an enhanced CD), or the
  // lead-out. Reads that run on past the end of a track stay on audio frames
  // this way.
  std::uint32_t ReadableEnd(std::uint32_t frame) const;
};

// Reads the table of contents (ReadTableOfContents for the track numbers and
// kinds, GetStartFrameOfTrack and GetTrackLength for the frames). A drive
// without a disc gives an empty table and so an empty Disc. Throws RipError
// when the drive does not answer at all.
Disc ReadDisc(ICD_Rom& rom);

// Minutes and seconds of a frame count, "m:ss" (seconds truncated).
std::string MinutesSeconds(std::uint32_t frames);

}  // namespace quor::rip
