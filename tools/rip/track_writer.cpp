#include "tools/rip/track_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "tools/rip/rip_error.h"

namespace quor::rip {
namespace {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr std::size_t kStereoSampleBytes = 4;

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// ".NAME.1a2b3c.part" beside the final file: hidden, and never the name of
// a finished track.
std::filesystem::path TemporaryName(const std::filesystem::path& finalPath, std::mt19937& random) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kDigits[random() % (sizeof kDigits - 1)];
  return finalPath.parent_path() / ("." + finalPath.filename().string() + "." + suffix + ".part");
}

// What went wrong in libsndfile, as a sentence piece: the system's own words
// for a system error (a full disk, a file over its size limit).
std::string SoundError(SNDFILE* sound, int savedErrno) {
  if (sf_error(sound) == SF_ERR_SYSTEM && savedErrno != 0) return std::strerror(savedErrno);
  std::string text = sf_strerror(sound);
  while (!text.empty() && (text.back() == '.' || text.back() == '\n')) text.pop_back();
  return text;
}

int FormatOf(AudioFormat format) {
  return format == AudioFormat::Flac ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

}  // namespace

const char* Extension(AudioFormat format) { return format == AudioFormat::Flac ? "flac" : "wav"; }

TrackWriter::TrackWriter(std::filesystem::path finalPath, AudioFormat format, const TrackTags& tags)
    : finalPath_(std::move(finalPath)) {
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
    temporaryPath_ = TemporaryName(finalPath_, random);
    fd_.Reset(::open(temporaryPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd_ && errno != EEXIST) break;
  }
  if (!fd_) {
    const int error = errno;
    temporaryPath_.clear();
    throw RipError(ExitCode::CannotWrite, "Cannot write " + Quoted(finalPath_) + ": " + std::strerror(error) + ".");
  }

  SF_INFO info{};
  info.samplerate = kSampleRate;
  info.channels = kChannels;
  info.format = FormatOf(format);
  errno = 0;
  sound_.reset(sf_open_fd(fd_.Get(), SFM_WRITE, &info, SF_FALSE));
  if (!sound_) Fail(SoundError(nullptr, errno));
  // FLAC takes its tags only before the first samples.
  const auto tag = [&](int kind, const std::string& value) {
    if (!value.empty() && sf_set_string(sound_.get(), kind, value.c_str()) != 0) Fail(SoundError(sound_.get(), 0));
  };
  tag(SF_STR_ARTIST, tags.artist);
  tag(SF_STR_ALBUM, tags.album);
  tag(SF_STR_TITLE, tags.title);
  if (tags.trackNumber > 0) tag(SF_STR_TRACKNUMBER, std::to_string(tags.trackNumber));
}

TrackWriter::~TrackWriter() {
  if (!committed_) Discard();
}

void TrackWriter::Discard() {
  sound_.reset();
  fd_.Reset();
  if (!temporaryPath_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporaryPath_, ignored);
    temporaryPath_.clear();
  }
}

void TrackWriter::Fail(const std::string& why) {
  Discard();
  throw RipError(ExitCode::CannotWrite, "Cannot write " + Quoted(finalPath_) + ": " + why + ".");
}

void TrackWriter::Write(std::span<const std::uint8_t> bytes) {
  if (!sound_) Fail("the file is already closed");
  bytes_ += bytes.size();
  if (!carry_.empty()) {
    const std::size_t fill = std::min(kStereoSampleBytes - carry_.size(), bytes.size());
    carry_.insert(carry_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(fill));
    bytes = bytes.subspan(fill);
    if (carry_.size() < kStereoSampleBytes) return;
    WriteSamples(carry_);
    carry_.clear();
  }
  const std::size_t whole = bytes.size() - bytes.size() % kStereoSampleBytes;
  WriteSamples(bytes.first(whole));
  carry_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end());
}

void TrackWriter::WriteSamples(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  // CD audio is little-endian 16-bit; on a little-endian host its bytes are
  // the samples as they stand.
  samples_.resize(bytes.size() / 2);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(samples_.data(), bytes.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < samples_.size(); ++i)
      samples_[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  const auto count = static_cast<sf_count_t>(samples_.size());
  errno = 0;
  if (sf_write_short(sound_.get(), samples_.data(), count) != count) Fail(SoundError(sound_.get(), errno));
}

void TrackWriter::VerifyWritten() {
  SF_INFO info{};
  const std::unique_ptr<SNDFILE, CloseSound> back(sf_open(temporaryPath_.c_str(), SFM_READ, &info));
  if (!back) Fail("the file written cannot be read back");
  const auto frames = static_cast<sf_count_t>(bytes_ / kStereoSampleBytes);
  if (info.frames != frames) Fail("the file written holds " + std::to_string(info.frames) + " of " + std::to_string(frames) + " sample frames");
  if (frames == 0) return;
  std::int16_t last[kChannels];
  if (sf_seek(back.get(), frames - 1, SEEK_SET) != frames - 1 || sf_readf_short(back.get(), last, 1) != 1)
    Fail("the end of the file written cannot be read back");
}

void TrackWriter::Commit() {
  if (committed_) return;
  if (!sound_) Fail("the file is already closed");
  if (!carry_.empty()) {
    // A piece of a sample at the very end: complete it with silence.
    const std::vector<std::uint8_t> rest(kStereoSampleBytes - carry_.size(), 0);
    Write(rest);
  }
  errno = 0;
  if (const int closed = sf_close(sound_.release()); closed != 0)
    Fail(closed == SF_ERR_SYSTEM && errno != 0 ? std::strerror(errno) : sf_error_number(closed));
  if (::fsync(fd_.Get()) != 0) Fail(std::strerror(errno));
  if (::close(fd_.Release()) != 0) Fail(std::strerror(errno));
  // libsndfile does not report every failed write of its last blocks (the
  // FLAC encoder's final flush among them), so the finished file is read
  // back: its length, and its last sample frame, must be there.
  VerifyWritten();
  std::error_code error;
  std::filesystem::rename(temporaryPath_, finalPath_, error);
  if (error) Fail(error.message());
  temporaryPath_.clear();
  committed_ = true;
}

}  // namespace quor::rip
