#pragma once
// Synthetic disc images for tests and the demo: audio tracks of tones with a
// little noise (stereo, 16-bit little-endian samples, 44.1 kHz), each track at
// its own pitch so that no two frames of the disc are alike, optionally
// starting in digital silence, and optionally a MODE1/2352 data track at the
// end, in the audio's session or in a second one. Every frame follows from the options alone, so the same options
// always give the same bytes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulated/disc_image.h"

namespace quor::emulated {

struct SyntheticDiscOptions {
  int audioTracks = 3;                   // 0 to 99 (98 with a data track)
  std::uint32_t trackFrames = 10 * 75;   // frames of each audio track
  std::uint32_t silenceStartFrames = 0;  // digital silence at the start of every audio track
  bool dataTrack = false;                // a MODE1/2352 track after the audio tracks
  std::uint32_t dataTrackFrames = 300;
  // The data track as a second session (an enhanced CD): it starts
  // kSessionGapFrames after the audio session's lead-out; the frames between
  // are zero in the image and unreadable on the drive.
  bool dataSession = false;
  std::uint32_t seed = 1;  // of the noise and the data track's bytes
};

// nullopt when the options make no disc; `error` says why.
std::optional<std::vector<ImageTrack>> SyntheticTracks(const SyntheticDiscOptions& options, std::string* error);

// Frame `lba` of the disc that `tracks` (from SyntheticTracks) lay out.
void SyntheticFrame(const SyntheticDiscOptions& options, const std::vector<ImageTrack>& tracks, std::uint32_t lba,
                    std::span<std::uint8_t, kFrameBytes> frame);

// The cue sheet of the disc, naming `binName` (a file beside the sheet).
std::string SyntheticCueSheet(const std::vector<ImageTrack>& tracks, std::string_view binName);

// The whole disc in memory.
std::optional<DiscImage> MakeSyntheticDisc(const SyntheticDiscOptions& options, std::string* error);

// Writes STEM.bin and STEM.cue (the BIN frame by frame, so a full-length disc
// needs no memory for it); gives the cue sheet's path.
std::optional<std::filesystem::path> WriteSyntheticDisc(const SyntheticDiscOptions& options,
                                                        const std::filesystem::path& stem, std::string* error);

}  // namespace quor::emulated
