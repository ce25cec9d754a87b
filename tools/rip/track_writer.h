#pragma once
// Writes one ripped track as a WAV or FLAC file (16-bit stereo at 44.1 kHz,
// through libsndfile) with its names as tags. The file is written under a
// temporary name in the target folder and renamed into place only once it is
// complete and on disk, so the final name never holds a half-written file: a
// failure, an interruption or a crash leaves at most the temporary file, and
// the writer removes that itself whenever it can.
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace quor::rip {

enum class AudioFormat { Wav, Flac };

// "wav" or "flac".
const char* Extension(AudioFormat format);

struct TrackTags {
  std::string artist;  // empty: no tag
  std::string album;
  std::string title;
  int trackNumber = 0;  // 0: no tag
};

class TrackWriter {
 public:
  // Creates the temporary file beside `finalPath` and writes the tags.
  // Throws RipError (CannotWrite) when it cannot.
  TrackWriter(std::filesystem::path finalPath, AudioFormat format, const TrackTags& tags);
  ~TrackWriter();
  TrackWriter(const TrackWriter&) = delete;
  TrackWriter& operator=(const TrackWriter&) = delete;

  // Appends CD audio: 16-bit little-endian samples, left then right. Pieces
  // may split a sample anywhere.
  void Write(std::span<const std::uint8_t> bytes);
  // Finishes the file, puts it on disk and renames it to its final name.
  // Throws RipError (CannotWrite) and removes the temporary file on failure.
  void Commit();

  const std::filesystem::path& FinalPath() const { return finalPath_; }
  const std::filesystem::path& TemporaryPath() const { return temporaryPath_; }
  std::uint64_t BytesWritten() const { return bytes_; }

 private:
  [[noreturn]] void Fail(const std::string& why);
  void VerifyWritten();
  void WriteSamples(std::span<const std::uint8_t> bytes);  // whole stereo samples
  void Discard();

  std::filesystem::path finalPath_;
  std::filesystem::path temporaryPath_;
  struct CloseSound {
    void operator()(SNDFILE* sound) const { sf_close(sound); }
  };
  platform::UniqueFd fd_;
  std::unique_ptr<SNDFILE, CloseSound> sound_;
  std::vector<std::uint8_t> carry_;  // bytes of a stereo sample not yet whole
  std::vector<std::int16_t> samples_;
  std::uint64_t bytes_ = 0;
  bool committed_ = false;
};

}  // namespace quor::rip
