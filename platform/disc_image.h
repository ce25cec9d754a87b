#pragma once
// A disc image: a cue sheet with its raw 2352-byte BIN file, read with libcue.
// Frames are logical block addresses from the start of the BIN; the lead-out
// lies at the end of the image.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quor::platform {

inline constexpr std::uint32_t kFrameBytes = 2352;

struct ImageTrack {
  int number = 0;           // 1..99
  bool audio = true;        // false: a data track (MODE1/2352 or MODE2/2352)
  std::uint32_t start = 0;  // first frame (INDEX 01)
  std::uint32_t length = 0; // frames up to the next track or the lead-out
};

class DiscImage {
 public:
  // nullopt with `error` set when the cue sheet or its BIN cannot be used.
  static std::optional<DiscImage> Load(const std::filesystem::path& cue, std::string* error);
  // An image held in memory, for tests: tracks and the raw frames.
  static DiscImage FromMemory(std::vector<ImageTrack> tracks, std::vector<std::uint8_t> frames);

  const std::vector<ImageTrack>& Tracks() const { return tracks_; }
  std::uint32_t LeadOut() const { return static_cast<std::uint32_t>(frames_.size() / kFrameBytes); }
  // The 2352 bytes of one frame; frames past the lead-out read as zero.
  std::span<const std::uint8_t> Frame(std::uint32_t lba) const;
  std::span<const std::uint8_t> Bytes() const { return frames_; }

 private:
  std::vector<ImageTrack> tracks_;
  std::vector<std::uint8_t> frames_;
};

}  // namespace quor::platform
