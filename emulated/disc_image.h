#pragma once
// A disc image: a cue sheet with its raw 2352-byte BIN file, read with libcue.
// Frames are logical block addresses from the start of the BIN; the lead-out
// lies at the end of the image.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quor::emulated {

class ImageFile;

inline constexpr std::uint32_t kFrameBytes = 2352;
// Between two sessions a disc holds the first session's lead-out (6,750
// frames), the next one's lead-in (4,500) and its first pregap (150): no
// drive reads user data there.
inline constexpr std::uint32_t kSessionGapFrames = 11400;
// The longest image: the drive gives the lead-out as a time too, and the
// largest time it can answer, 99:59:74, is frame 449,999 counted from the
// 2-second lead-in (150 frames) before frame 0.
inline constexpr std::uint32_t kMaxImageFrames = (99 * 60 + 59) * 75 + 74 - 150;

struct ImageTrack {
  int number = 0;             // 1..99
  bool audio = true;          // false: a data track (MODE1/2352 or MODE2/2352)
  std::uint32_t start = 0;    // first frame (INDEX 01)
  std::uint32_t length = 0;   // frames up to the next track or the lead-out
  std::uint8_t dataMode = 1;  // data tracks: the sector mode, 1 or 2
  int session = 1;            // 1 for a single-session disc
};

class DiscImage {
 public:
  // nullopt with `error` set when the cue sheet or its BIN cannot be used
  // (either one not a regular file among them). The BIN is kept open and read
  // frame by frame (ImageFile): images run to 800 MB.
  //
  // What is accepted: one FILE "..." BINARY holding every track, tracks AUDIO,
  // MODE1/2352 and MODE2/2352 numbered consecutively, each with an INDEX 01,
  // in rising order inside the BIN, no PREGAP or POSTGAP (gaps the BIN does not
  // hold). The BIN must lie in the cue sheet's folder or below it. 1 to 99
  // tracks; keywords in upper case; INDEX times mm:ss:ff with seconds 0 to
  // 59 and frames 0 to 74, no sign (the error names the line); a BIN of at
  // most kMaxImageFrames frames.
  //
  // A multi-session disc (an enhanced CD: audio, then data in a second
  // session) marks where each session begins with `REM SESSION nn` before the
  // session's first TRACK, sessions numbered from 1 without gaps. The BIN holds
  // the frames between sessions: the first track of a later session starts at
  // least kSessionGapFrames after the start of the track before it, and the
  // session before it ends (its lead-out) kSessionGapFrames before that start.
  static std::optional<DiscImage> Load(const std::filesystem::path& cue, std::string* error);
  // An image held in memory, for tests: tracks and the raw frames (a partial
  // frame at the end is not part of the disc).
  static DiscImage FromMemory(std::vector<ImageTrack> tracks, std::vector<std::uint8_t> frames);

  const std::vector<ImageTrack>& Tracks() const { return tracks_; }
  std::uint32_t LeadOut() const { return frames_; }
  // `out.size()` bytes of the frames from byte `offset` (inside LeadOut() ×
  // 2352 bytes), as the drive serves them. False when the BIN no longer holds
  // them as it did when it was loaded (shortened, written since): never bytes
  // of another disc under this image's tracks.
  bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // One frame, as Read; frames past the lead-out read as zero.
  bool ReadFrame(std::uint32_t lba, std::span<std::uint8_t, kFrameBytes> out) const;

  // For tests and tools that compare against the image, not for serving it: a
  // BIN is copied into memory on the first call (zeros where it no longer
  // reads), and the copy is shared by the copies of the image.
  // The 2352 bytes of one frame; frames past the lead-out read as zero.
  std::span<const std::uint8_t> Frame(std::uint32_t lba) const;
  // Every frame back to back, LeadOut() × 2352 bytes.
  std::span<const std::uint8_t> Bytes() const;
  // The track holding `lba`, or null for frames outside every track.
  const ImageTrack* TrackAt(std::uint32_t lba) const;

  int LastSession() const { return tracks_.empty() ? 1 : tracks_.back().session; }
  // The first track of the last session.
  const ImageTrack* FirstTrackOfLastSession() const;
  // True for a frame between two sessions (a lead-out, lead-in and pregap).
  bool InSessionGap(std::uint32_t lba) const;

 private:
  std::vector<ImageTrack> tracks_;
  std::uint32_t frames_ = 0;
  // Where the frames are: an open BIN or a vector. Shared, so that an image is
  // copied cheaply.
  std::shared_ptr<const ImageFile> file_;
  std::shared_ptr<const std::vector<std::uint8_t>> memory_;
};

}  // namespace quor::emulated
