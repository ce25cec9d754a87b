#pragma once
// A track file as libsndfile reads it back: the audio as 16-bit little-endian
// bytes, the format and the four tags the ripping client writes.
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quor::testing {

struct SoundFileContents {
  bool opened = false;
  std::string error;  // why it could not be opened
  std::vector<std::uint8_t> audio;
  int format = 0;  // SF_FORMAT_WAV, SF_FORMAT_FLAC, ...
  int rate = 0, channels = 0;
  std::string artist, album, title, track;
};

inline SoundFileContents ReadSoundFile(const std::filesystem::path& path) {
  SoundFileContents contents;
  SF_INFO info{};
  SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
  if (sound == nullptr) {
    contents.error = sf_strerror(nullptr);
    return contents;
  }
  contents.opened = true;
  contents.format = info.format & SF_FORMAT_TYPEMASK;
  contents.rate = info.samplerate;
  contents.channels = info.channels;
  const auto text = [&](int kind) {
    const char* s = sf_get_string(sound, kind);
    return std::string(s ? s : "");
  };
  contents.artist = text(SF_STR_ARTIST);
  contents.album = text(SF_STR_ALBUM);
  contents.title = text(SF_STR_TITLE);
  contents.track = text(SF_STR_TRACKNUMBER);
  std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_read_short(sound, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(sound);
  contents.audio.reserve(samples.size() * 2);
  for (const short s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    contents.audio.push_back(static_cast<std::uint8_t>(u & 0xFF));
    contents.audio.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return contents;
}

}  // namespace quor::testing
