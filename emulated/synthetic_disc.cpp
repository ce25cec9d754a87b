/*
 * Computes disc images from a set of options, either in memory or as a BIN and cue pair.
 * SyntheticTracks checks the options and lays out the tracks; SyntheticFrame then finds the track
 * holding an address and generates that frame as tone or data sector. MakeSyntheticDisc and
 * WriteSyntheticDisc both go through these two, so they yield the same bytes for the same options.
 * No generator state passes from frame to frame: the noise is a function of seed, address and
 * position, so frames can be produced in any order.
 */
#include "emulated/synthetic_disc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

namespace quor::emulated {
namespace {

constexpr int kMaxTracks = 99;
// A stereo sample takes four bytes, two for each channel, so a frame of 2352 bytes holds 588.
constexpr std::uint32_t kSamplesPerFrame = kFrameBytes / 4;
constexpr double kSampleRate = 44100.0;
constexpr double kToneAmplitude = 10000.0;
constexpr std::uint32_t kNoiseSpan = 4096;  // noise in [-2048, 2047]
constexpr std::uint32_t kLeadInFrames = 150;
// Addresses up to 99:59:74 can be written in minute:second:frame form.
constexpr std::uint32_t kMaxDiscFrames = 100 * 60 * 75 - kLeadInFrames;
constexpr std::size_t kUserDataAt = 16;
constexpr std::size_t kUserDataBytes = 2048;
constexpr std::size_t kEdcAt = kUserDataAt + kUserDataBytes;
constexpr char kDataSignature[] = "SYNTHETIC DATA TRACK";

// Each step (adding, xor with a right shift, multiplying by an odd number) is reversible in 64
// bits, so different inputs never give the same output.
std::uint64_t Mix(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

// A pseudo-random number for one place on the disc: the seed, the frame and
// a position inside it.
std::uint64_t Noise(std::uint32_t seed, std::uint32_t lba, std::uint32_t at) {
  // The shift leaves 16 bits for the position. Sample indexes and user data offsets, the latter
  // below 2048, both fit, so no two places share an inner value.
  return Mix((static_cast<std::uint64_t>(seed) << 32) ^ Mix((static_cast<std::uint64_t>(lba) << 16) ^ at));
}

void PutSample(std::span<std::uint8_t, kFrameBytes> frame, std::size_t at, double value) {
  // Clamped before the conversion, since a value outside 16 bits would not survive it. The bytes
  // go out low first: -2 becomes 0xFFFE and is stored as FE FF.
  const auto sample = static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
  const auto bits = static_cast<std::uint16_t>(sample);
  frame[at] = static_cast<std::uint8_t>(bits & 0xFF);
  frame[at + 1] = static_cast<std::uint8_t>(bits >> 8);
}

void AudioFrame(const SyntheticDiscOptions& options, const ImageTrack& track, std::uint32_t lba,
                std::span<std::uint8_t, kFrameBytes> frame) {
  // The caller must pass an address inside the track; a smaller one would wrap to a huge unsigned
  // number.
  const std::uint32_t inTrack = lba - track.start;
  // Silent frames get no noise either, so they are exactly zero.
  if (inTrack < options.silenceStartFrames) {
    std::fill(frame.begin(), frame.end(), std::uint8_t{0});
    return;
  }
  // Track n sounds at 330 + 110 n Hz on the left and a fifth above on the right.
  const double left = 330.0 + 110.0 * track.number;
  // Track 1 therefore has 440 Hz on the left and 660 Hz on the right.
  const double right = left * 1.5;
  for (std::uint32_t i = 0; i < kSamplesPerFrame; ++i) {
    // Time counts from the start of the track, silence included, so the tone runs on without a
    // jump between frames. Frame 75 begins at 75 * 588 / 44100 = 1 second.
    const double t = static_cast<double>(static_cast<std::uint64_t>(inTrack) * kSamplesPerFrame + i) / kSampleRate;
    const std::uint64_t noise = Noise(options.seed, lba, i);
    // One 64-bit number serves both channels: the left takes its low bits, the right the low bits
    // of its upper half.
    const double noiseLeft = static_cast<double>(noise % kNoiseSpan) - kNoiseSpan / 2.0;
    const double noiseRight = static_cast<double>((noise >> 32) % kNoiseSpan) - kNoiseSpan / 2.0;
    PutSample(frame, 4 * i, kToneAmplitude * std::sin(2 * std::numbers::pi * left * t) + noiseLeft);
    PutSample(frame, 4 * i + 2, kToneAmplitude * std::sin(2 * std::numbers::pi * right * t) + noiseRight);
  }
}

// Puts the tens in the high four bits and the units in the low four: 59 becomes 0x59. The value
// must be below 100, which the limit on the disc's length ensures for minutes.
std::uint8_t Bcd(std::uint32_t value) { return static_cast<std::uint8_t>((value / 10) << 4 | value % 10); }

// The EDC of a mode 1 sector: CRC-32 with the polynomial
// x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1, bits taken least significant first.
std::uint32_t Edc(std::span<const std::uint8_t> bytes) {
  std::uint32_t edc = 0;
  for (const std::uint8_t byte : bytes) {
    edc ^= byte;
    // The constant is the polynomial with its bits reversed, because the register shifts right and
    // the bit falling out decides whether it is applied.
    for (int bit = 0; bit < 8; ++bit) edc = (edc >> 1) ^ ((edc & 1u) ? 0xD8018001u : 0u);
  }
  return edc;
}

// A mode 1 sector: sync, header with the address and mode, user data, EDC.
// The P and Q parity bytes are left zero.
void DataFrame(const SyntheticDiscOptions& options, std::uint32_t lba, std::span<std::uint8_t, kFrameBytes> frame) {
  std::fill(frame.begin(), frame.end(), std::uint8_t{0});
  // The sync pattern is ten FF bytes between two zeros; bytes 0 and 11 keep the zero from the fill
  // above.
  std::fill(frame.begin() + 1, frame.begin() + 11, std::uint8_t{0xFF});
  // The header address counts the lead-in, so frame 0 of the image is labelled 00:02:00.
  const std::uint32_t address = lba + kLeadInFrames;
  frame[12] = Bcd(address / (75 * 60));
  frame[13] = Bcd(address / 75 % 60);
  frame[14] = Bcd(address % 75);
  frame[15] = 0x01;
  // The terminating null is left out: the 20 characters fill user bytes 0 to 19 and the noise
  // starts at byte 20.
  std::copy_n(kDataSignature, sizeof kDataSignature - 1, frame.begin() + kUserDataAt);
  for (std::size_t i = sizeof kDataSignature - 1; i < kUserDataBytes; ++i)
    frame[kUserDataAt + i] = static_cast<std::uint8_t>(Noise(options.seed, lba, static_cast<std::uint32_t>(i)));
  // Covers bytes 0 to 2063, so it has to come after the sync, header and user data are in place.
  // It is stored low byte first.
  const std::uint32_t edc = Edc(std::span<const std::uint8_t>(frame).first(kEdcAt));
  for (std::size_t i = 0; i < 4; ++i) frame[kEdcAt + i] = static_cast<std::uint8_t>(edc >> (8 * i));
}

bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

}  // namespace

std::optional<std::vector<ImageTrack>> SyntheticTracks(const SyntheticDiscOptions& options, std::string* error) {
  const int count = options.audioTracks + (options.dataTrack ? 1 : 0);
  if (options.audioTracks < 0 || count < 1 || count > kMaxTracks) {
    Fail(error, "a disc holds 1 to 99 tracks, data track included");
    return std::nullopt;
  }
  if (options.audioTracks > 0 && options.trackFrames == 0) {
    Fail(error, "audio tracks need at least one frame");
    return std::nullopt;
  }
  // Equal lengths are allowed and give tracks that are silent throughout.
  if (options.silenceStartFrames > options.trackFrames) {
    Fail(error, "the silence at a track's start cannot be longer than the track");
    return std::nullopt;
  }
  if (options.dataTrack && options.dataTrackFrames == 0) {
    Fail(error, "the data track needs at least one frame");
    return std::nullopt;
  }
  if (options.dataSession && (!options.dataTrack || options.audioTracks == 0)) {
    Fail(error, "a data session needs the data track and at least one audio track before it");
    return std::nullopt;
  }
  const std::uint32_t gap = options.dataSession ? kSessionGapFrames : 0;
  const std::uint64_t total = static_cast<std::uint64_t>(options.audioTracks) * options.trackFrames +
                              (options.dataTrack ? options.dataTrackFrames + gap : 0);
  if (total > kMaxDiscFrames) {
    Fail(error, "the disc would be longer than 99:59:74");
    return std::nullopt;
  }
  std::vector<ImageTrack> tracks;
  std::uint32_t start = 0;
  // Audio tracks lie back to back: three of 750 frames start at 0, 750 and 1500, and a data track
  // in the same session follows at 2250.
  for (int i = 1; i <= options.audioTracks; ++i) {
    tracks.push_back(ImageTrack{i, true, start, options.trackFrames});
    start += options.trackFrames;
  }
  if (options.dataTrack)
    tracks.push_back(ImageTrack{count, false, start + gap, options.dataTrackFrames, 1, options.dataSession ? 2 : 1});
  return tracks;
}

void SyntheticFrame(const SyntheticDiscOptions& options, const std::vector<ImageTrack>& tracks, std::uint32_t lba,
                    std::span<std::uint8_t, kFrameBytes> frame) {
  for (const ImageTrack& track : tracks) {
    // The first test protects the subtraction in the second from wrapping.
    if (lba < track.start || lba - track.start >= track.length) continue;
    if (track.audio)
      AudioFrame(options, track, lba, frame);
    else
      DataFrame(options, lba, frame);
    return;
  }
  // Reached for addresses no track covers, such as the gap before a data session.
  std::fill(frame.begin(), frame.end(), std::uint8_t{0});
}

std::string SyntheticCueSheet(const std::vector<ImageTrack>& tracks, std::string_view binName) {
  std::string cue = "FILE \"" + std::string(binName) + "\" BINARY\n";
  // Looking at the last track is enough because SyntheticTracks puts the second session last. A
  // disc with one session gets no REM SESSION lines.
  const bool multiSession = !tracks.empty() && tracks.back().session > 1;
  int session = 0;
  for (const ImageTrack& track : tracks) {
    if (multiSession && track.session != session) {
      session = track.session;
      cue += "REM SESSION " + std::string(session < 10 ? "0" : "") + std::to_string(session) + "\n";
    }
    char lines[96];
    // Index times count from the start of the BIN, without the 150 lead-in frames that the sector
    // headers add: a track starting at frame 2250 is written as 00:30:00.
    std::snprintf(lines, sizeof lines, "  TRACK %02d %s\n    INDEX 01 %02u:%02u:%02u\n", track.number,
                  track.audio ? "AUDIO" : "MODE1/2352", track.start / (75 * 60), track.start / 75 % 60,
                  track.start % 75);
    cue += lines;
  }
  return cue;
}

std::optional<DiscImage> MakeSyntheticDisc(const SyntheticDiscOptions& options, std::string* error) {
  std::optional<std::vector<ImageTrack>> tracks = SyntheticTracks(options, error);
  if (!tracks) return std::nullopt;
  // The last track's end is the disc's end, so a session gap is counted too. SyntheticTracks never
  // returns an empty list, which makes back() valid.
  const std::uint32_t frames = tracks->back().start + tracks->back().length;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * kFrameBytes);
  for (std::uint32_t lba = 0; lba < frames; ++lba)
    SyntheticFrame(
        options, *tracks, lba,
        std::span<std::uint8_t, kFrameBytes>(bytes.data() + static_cast<std::size_t>(lba) * kFrameBytes, kFrameBytes));
  return DiscImage::FromMemory(std::move(*tracks), std::move(bytes));
}

std::optional<std::filesystem::path> WriteSyntheticDisc(const SyntheticDiscOptions& options,
                                                        const std::filesystem::path& stem, std::string* error) {
  // The options are checked before a file is created, so a refused set leaves existing files
  // untouched.
  std::optional<std::vector<ImageTrack>> tracks = SyntheticTracks(options, error);
  if (!tracks) return std::nullopt;
  std::filesystem::path bin = stem;
  bin += ".bin";
  std::filesystem::path cue = stem;
  cue += ".cue";

  std::ofstream binFile(bin, std::ios::binary | std::ios::trunc);
  if (!binFile) {
    Fail(error, bin.string() + ": cannot create");
    return std::nullopt;
  }
  const std::uint32_t frames = tracks->back().start + tracks->back().length;
  std::array<std::uint8_t, kFrameBytes> frame{};
  for (std::uint32_t lba = 0; lba < frames && binFile; ++lba) {
    SyntheticFrame(options, *tracks, lba, frame);
    binFile.write(reinterpret_cast<const char*>(frame.data()), frame.size());
  }
  binFile.close();
  // Tested after the close, because buffered bytes may reach the disk only then and a full disk
  // would otherwise go unnoticed.
  if (!binFile) {
    Fail(error, bin.string() + ": cannot write");
    return std::nullopt;
  }

  std::ofstream cueFile(cue, std::ios::trunc);
  // Names the BIN without its directory, so the pair can be moved together.
  cueFile << SyntheticCueSheet(*tracks, bin.filename().string());
  cueFile.close();
  if (!cueFile) {
    Fail(error, cue.string() + ": cannot write");
    return std::nullopt;
  }
  return cue;
}

}  // namespace quor::emulated
