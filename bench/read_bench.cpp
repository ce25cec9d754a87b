// Reads of 26 frames (a third of a second of audio) through the drive object
// on the emulated drive, in mode 0 and mode 1, against a plain copy of the
// same bytes; and the overlap search against the byte-by-byte search at every
// position, for a match where it is expected, for no match in noise, and for
// the references that make either search slow.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cdrom/cd_rom.h"
#include "cdrom/data_buffer.h"
#include "cdrom/overlap_match.h"
#include "drives/devices.h"
#include "emulated/emulated_drive.h"
#include "emulated/synthetic_disc.h"
#include "platform/scsi_device.h"

namespace quor {
namespace {

constexpr std::uint32_t kFrame = 2352;
constexpr std::int32_t kFrames = 26;
constexpr int kD = 3;

class OneDrive : public platform::DeviceProvider {
 public:
  explicit OneDrive(std::shared_ptr<emulated::EmulatedDrive> drive) : drive_(std::move(drive)) {}
  bool IsCdRom(int driveIndex) override { return driveIndex == kD; }
  std::unique_ptr<platform::ScsiDevice> Open(int driveIndex, bool readWrite) override {
    return driveIndex == kD ? drive_->Open(readWrite) : nullptr;
  }

 private:
  std::shared_ptr<emulated::EmulatedDrive> drive_;
};

// A drive object on an emulated drive with a disc of 2 tracks of 20 seconds.
struct Bench {
  Bench() {
    std::string error;
    auto image = emulated::MakeSyntheticDisc({.audioTracks = 2, .trackFrames = 1500}, &error);
    if (!image) throw std::runtime_error(error);
    drive = emulated::EmulatedDrive::Create(std::move(*image), {});
    drives::SetDevices(std::make_shared<OneDrive>(drive));
    rom = CCD_Rom::Create();
    if (rom->InitDevice(kD) != S_OK) throw std::runtime_error("InitDevice failed");
    Variant data, info;
    rom->Read(0, kFrames, 0, &data, &info);  // the detection, once
  }
  std::shared_ptr<emulated::EmulatedDrive> drive;
  ComPtr<ICD_Rom> rom;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

void BM_Read(benchmark::State& state) {
  Bench& bench = TheBench();
  const auto mode = static_cast<std::int16_t>(state.range(0));
  const auto last = static_cast<std::int32_t>(bench.drive->Image().LeadOut()) - kFrames;
  std::int32_t start = 1;
  for (auto _ : state) {
    Variant data, info;
    if (bench.rom->Read(mode, kFrames, start, &data, &info) != S_OK) state.SkipWithError("Read failed");
    benchmark::DoNotOptimize(data.Array().Bytes().data());
    // The next read continues where the valid frames ended, as a client's.
    start = static_cast<std::int32_t>(info.Array().GetNumber(3) + info.Array().GetNumber(2));
    if (start > last) start = 1;
  }
  state.SetBytesProcessed(state.iterations() * kFrames * kFrame);
}
BENCHMARK(BM_Read)->Arg(0)->Arg(1)->ArgName("mode");

void BM_CopyOfTheSameBytes(benchmark::State& state) {
  Bench& bench = TheBench();
  const auto image = bench.drive->Image().Bytes();
  std::vector<std::uint8_t> out(kFrames * kFrame);
  std::size_t at = kFrame;
  for (auto _ : state) {
    std::memcpy(out.data(), image.data() + at, out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    at += out.size();
    if (at + out.size() > image.size()) at = kFrame;
  }
  state.SetBytesProcessed(state.iterations() * kFrames * kFrame);
}
BENCHMARK(BM_CopyOfTheSameBytes);

// READ CD of 26 audio frames at the drive itself, from an image in memory
// (file 0) and from a BIN file (file 1): the drive's own read path, without
// the drive object around it.
void BM_DriveReadCd(benchmark::State& state) {
  std::string error;
  const emulated::SyntheticDiscOptions disc{.audioTracks = 2, .trackFrames = 1500};
  std::optional<emulated::DiscImage> image;
  std::filesystem::path folder;
  if (state.range(0) == 0) {
    image = emulated::MakeSyntheticDisc(disc, &error);
  } else {
    folder = std::filesystem::temp_directory_path() / ("quor-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    if (const auto cue = emulated::WriteSyntheticDisc(disc, folder / "disc", &error))
      image = emulated::DiscImage::Load(*cue, &error);
  }
  if (!image) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto drive = emulated::EmulatedDrive::Create(std::move(*image), {});
  std::vector<std::uint8_t> out(kFrames * kFrame);
  const std::uint32_t last = drive->Image().LeadOut() - kFrames;
  std::uint32_t lba = 0;
  for (auto _ : state) {
    const std::uint8_t cdb[12] = {0xBE,
                                  0,
                                  static_cast<std::uint8_t>(lba >> 24),
                                  static_cast<std::uint8_t>(lba >> 16),
                                  static_cast<std::uint8_t>(lba >> 8),
                                  static_cast<std::uint8_t>(lba),
                                  0,
                                  0,
                                  kFrames,
                                  0xF0,
                                  0,
                                  0};
    if (drive->ExecuteCdb(cdb, emulated::DataDirection::In, out).status != 0) state.SkipWithError("READ CD failed");
    benchmark::DoNotOptimize(out.data());
    lba += kFrames;
    if (lba > last) lba = 0;
  }
  state.SetBytesProcessed(state.iterations() * kFrames * kFrame);
  if (!folder.empty()) std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DriveReadCd)->Arg(0)->Arg(1)->ArgName("file");

// The search at every byte position, comparing byte for byte, lowest first.
std::optional<std::size_t> NaiveSearch(const std::uint8_t* data, std::int64_t limit, const std::uint8_t* reference,
                                       std::size_t n) {
  for (std::int64_t i = 0; i < limit; ++i) {
    std::size_t k = 0;
    while (k < n && data[i + k] == reference[k]) ++k;
    if (k == n) return static_cast<std::size_t>(i);
  }
  return std::nullopt;
}

enum Case : int {
  kAtExpected,
  kNoMatchInNoise,
  kOneSampleInSilence,
  kSilenceInQuietBits,
  kSilenceInQuietAudio,
  kSilenceBrokenEvery2000Bytes
};

std::uint8_t Noise(std::uint64_t i) {
  std::uint64_t z = i * 0x9E3779B97F4A7C15ull + 1;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::uint8_t>(z ^ (z >> 31));
}

// A 26-frame read sent from F - 2 and the overlap buffer holding frame F.
struct SearchInput {
  std::unique_ptr<CData_Buffer> buffer = CData_Buffer::Create(kFrames);
  std::unique_ptr<CData_Buffer> overlap = CData_Buffer::Create(3);

  explicit SearchInput(Case c) {
    constexpr std::int32_t kF = 1000;
    buffer->m_StartFrame = kF - 2;
    buffer->m_DataLength = kFrames * kFrame;
    overlap->m_StartFrame = kF;
    overlap->m_NumFrames = 1;
    overlap->m_DataLength = kFrame;
    for (std::uint32_t i = 0; i < buffer->m_DataLength; ++i) {
      switch (c) {
        case kAtExpected:
        case kNoMatchInNoise: buffer->m_Data[i] = Noise(std::uint64_t{kF - 2} * kFrame + i); break;
        case kOneSampleInSilence: buffer->m_Data[i] = 0; break;
        case kSilenceInQuietBits: buffer->m_Data[i] = static_cast<std::uint8_t>(i % 2); break;
        case kSilenceInQuietAudio: {
          // 16-bit samples of -1, 0 and 1: zero bytes and zero samples
          // everywhere, but never a whole frame of silence.
          const auto sample = static_cast<std::int16_t>(Noise(i / 2) % 3) - 1;
          buffer->m_Data[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> (i % 2 * 8));
          break;
        }
        case kSilenceBrokenEvery2000Bytes:
          // Long runs of silence, each a little shorter than a frame: every
          // candidate compares about a thousand bytes before it differs.
          buffer->m_Data[i] = i % 2000 == 1999 ? 1 : 0;
          break;
      }
    }
    for (std::uint32_t i = 0; i < kFrame; ++i) {
      switch (c) {
        case kAtExpected: overlap->m_Data[i] = Noise(std::uint64_t{kF} * kFrame + i); break;
        case kNoMatchInNoise: overlap->m_Data[i] = Noise(std::uint64_t{kF} * kFrame + i + 12345678); break;
        case kOneSampleInSilence:
        case kSilenceInQuietBits:
        case kSilenceInQuietAudio:
        case kSilenceBrokenEvery2000Bytes: overlap->m_Data[i] = 0; break;
      }
    }
    // The one sample at the end of the frame: the byte-by-byte search
    // compares nearly the whole frame at every position before it differs.
    if (c == kOneSampleInSilence) overlap->m_Data[kFrame - 4] = 0x40;
  }

  void Reset() {
    buffer->m_StartFrame = 998;
    buffer->m_NumFrames = kFrames;
    buffer->m_DataLength = kFrames * kFrame;
    buffer->m_DataOffset = 0;
  }
};

void BM_MatchOverlap(benchmark::State& state) {
  SearchInput input(static_cast<Case>(state.range(0)));
  for (auto _ : state) {
    input.Reset();
    benchmark::DoNotOptimize(MatchOverlap(*input.buffer, *input.overlap, 1));
  }
}

void BM_NaiveSearch(benchmark::State& state) {
  SearchInput input(static_cast<Case>(state.range(0)));
  const std::int64_t limit = std::int64_t{kFrames} * kFrame - kFrame;
  for (auto _ : state)
    benchmark::DoNotOptimize(NaiveSearch(input.buffer->m_Data, limit, input.overlap->m_Data, kFrame));
}

void SearchCases(benchmark::internal::Benchmark* b) {
  b->ArgName("case");
  for (int c : {kAtExpected, kNoMatchInNoise, kOneSampleInSilence, kSilenceInQuietBits, kSilenceInQuietAudio,
                kSilenceBrokenEvery2000Bytes})
    b->Arg(c);
}
BENCHMARK(BM_MatchOverlap)->Apply(SearchCases);
BENCHMARK(BM_NaiveSearch)->Apply(SearchCases)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quor

BENCHMARK_MAIN();
