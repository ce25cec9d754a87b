// Files that change or are not files: a BIN shortened or rewritten while a
// drive serves it, and FIFOs in place of the BIN, the cue sheet or the command
// log. None may crash the drive, hang it, or serve other bytes under the
// table of contents of the disc that was loaded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "emulated/disc_image.h"
#include "emulated/emulated_commands.h"
#include "emulated/emulated_drive.h"
#include "platform/unique_fd.h"
#include "support/emulated_disc.h"
#include "support/wait_until.h"

namespace quor::testing {
namespace {

using emulated::DataDirection;
using emulated::DiscImage;
using emulated::DriveAnswer;
using emulated::EmulatedDrive;
using emulated::EmulatedDriveOptions;
using emulated::kFrameBytes;

constexpr std::uint32_t kFrames = 26;

DriveAnswer ReadCd(EmulatedDrive& drive, std::uint32_t lba, std::vector<std::uint8_t>& out) {
  out.assign(std::size_t{kFrames} * kFrameBytes, kUntouched);
  return drive.ExecuteCdb(ReadCdCdb(lba, kFrames), DataDirection::In, out);
}

std::uint32_t Information(const DriveAnswer& answer) {
  return static_cast<std::uint32_t>(answer.sense[3] << 24 | answer.sense[4] << 16 | answer.sense[5] << 8 |
                                    answer.sense[6]);
}

// Runs `work` on a thread of its own. When it has not returned by the wait
// limit, the test fails and `release` is called until it returns (it frees
// whatever the work blocks on), so that a hang fails the test rather than
// hanging it.
template <class Result>
Result WithinLimit(std::function<Result()> work, const std::function<void()>& release) {
  std::future<Result> done = std::async(std::launch::async, std::move(work));
  const bool returned = WaitUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_TRUE(returned) << "blocked";
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) release();
  return done.get();
}

// What happens to the BIN while it is served.
struct BinChange {
  const char* name;
  void (*apply)(const std::filesystem::path& bin);
};

const BinChange kBinChanges[] = {
    {"TruncatedShorter", [](const std::filesystem::path& bin) { std::filesystem::resize_file(bin, 50 * kFrameBytes); }},
    {"TruncatedToNothing", [](const std::filesystem::path& bin) { std::filesystem::resize_file(bin, 0); }},
    // A new image written over the old one's stem: the same length, other bytes.
    {"RewrittenInPlace",
     [](const std::filesystem::path& bin) {
       const auto size = std::filesystem::file_size(bin);
       const std::vector<char> other(size, 0x5A);
       std::ofstream(bin, std::ios::binary | std::ios::trunc).write(other.data(), static_cast<std::streamsize>(size));
     }},
    {"OneFrameOverwritten",
     [](const std::filesystem::path& bin) {
       const std::vector<char> other(kFrameBytes, 0x5A);
       std::fstream file(bin, std::ios::binary | std::ios::in | std::ios::out);
       file.seekp(160 * kFrameBytes);
       file.write(other.data(), kFrameBytes);
     }},
    // A new BIN written beside and renamed over the old: the drive holds the
    // old file, whose bytes are intact, but its status changed (one link
    // fewer), and the drive does not tell that apart from a write.
    {"ReplacedByRename",
     [](const std::filesystem::path& bin) {
       const std::vector<char> other(std::filesystem::file_size(bin), 0x5A);
       const std::filesystem::path fresh = bin.parent_path() / "new.bin";
       std::ofstream(fresh, std::ios::binary).write(other.data(), static_cast<std::streamsize>(other.size()));
       std::filesystem::rename(fresh, bin);
     }},
};

class BinChangedWhileServed : public ::testing::TestWithParam<BinChange> {};

TEST_P(BinChangedWhileServed, ReadsFailAsUnrecoveredReadErrorsAndNeverServeTheNewBytes) {
  EmulatedDisc disc({.audioTracks = 2, .trackFrames = 100, .silenceStartFrames = 0});
  const std::filesystem::path bin = disc.Directory() / "disc.bin";
  // A BIN written a while ago: a change now gives it other times, whatever
  // the granularity of the file system's clock.
  std::filesystem::last_write_time(bin, std::filesystem::last_write_time(bin) - std::chrono::hours(24));
  std::string error;
  std::optional<DiscImage> image = DiscImage::Load(disc.CuePath(), &error);
  ASSERT_TRUE(image) << error;
  const auto drive = EmulatedDrive::Create(std::move(*image), {});
  std::vector<std::uint8_t> out;
  ASSERT_EQ(ReadCd(*drive, 150, out).status, 0);

  GetParam().apply(bin);

  for (const std::uint32_t lba : {150u, 10u}) {
    const DriveAnswer answer = ReadCd(*drive, lba, out);
    ASSERT_EQ(answer.status, 2) << "frame " << lba;
    EXPECT_EQ(answer.SenseKey(), 0x03);
    EXPECT_EQ(answer.Asc(), 0x11);
    EXPECT_EQ(answer.Ascq(), 0x00);
    EXPECT_EQ(answer.sense[0], 0xF0);  // the information field valid
    EXPECT_EQ(Information(answer), lba);
    EXPECT_EQ(answer.transferred, 0u);
    // What the read had put in the buffer is wiped.
    EXPECT_EQ(std::count(out.begin(), out.end(), std::uint8_t{0}), static_cast<std::ptrdiff_t>(out.size()));
  }
  // The drive still answers what needs no frame.
  std::vector<std::uint8_t> inquiry(100);
  EXPECT_EQ(drive->ExecuteCdb(kInquiryCdb, DataDirection::In, inquiry).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, BinChangedWhileServed, ::testing::ValuesIn(kBinChanges),
                         [](const auto& param) { return std::string(param.param.name); });

// A FIFO in place of one of the files: refused at once, not waited on.
struct FifoCase {
  const char* name;
  const char* fifo;  // disc.cue or disc.bin
};

class FifoInPlaceOfAnImageFile : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoInPlaceOfAnImageFile, IsRefusedAsNotARegularFile) {
  TemporaryDirectory directory;
  const std::filesystem::path cue = directory.Path() / "disc.cue";
  const std::filesystem::path fifo = directory.Path() / GetParam().fifo;
  if (fifo != cue) std::ofstream(cue) << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  std::string error;
  const std::optional<DiscImage> image = WithinLimit<std::optional<DiscImage>>(
      [&] { return DiscImage::Load(cue, &error); },
      // A writer that comes and goes ends a reader's wait in open() and its read.
      [&] { platform::UniqueFd writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)); });
  EXPECT_FALSE(image);
  EXPECT_NE(error.find(fifo.string() + ": is not a regular file"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Files, FifoInPlaceOfAnImageFile,
                         ::testing::Values(FifoCase{"Bin", "disc.bin"}, FifoCase{"CueSheet", "disc.cue"}),
                         [](const auto& param) { return std::string(param.param.name); });

class FifoAsCommandLog : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0); }

  // A reader of the FIFO that reads nothing unless the test is releasing a
  // blocked writer.
  platform::UniqueFd OpenReader() const { return platform::UniqueFd(::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK)); }
  static void Drain(int reader) {
    char buffer[4096];
    while (::read(reader, buffer, sizeof buffer) > 0) {
    }
  }

  EmulatedDisc disc_{{.audioTracks = 1, .trackFrames = 100}};
  std::filesystem::path fifo_ = disc_.Directory() / "commands.log";
};

TEST_F(FifoAsCommandLog, IsRefusedWhetherOrNotSomeoneHoldsItOpen) {
  for (const bool withReader : {false, true}) {
    SCOPED_TRACE(withReader ? "a reader that never reads" : "no reader");
    platform::UniqueFd reader = withReader ? OpenReader() : platform::UniqueFd();
    EmulatedDriveOptions options;
    options.log = fifo_;
    std::string error;
    const auto drive = WithinLimit<std::shared_ptr<EmulatedDrive>>(
        [&] { return EmulatedDrive::FromCueSheet(disc_.CuePath(), options, &error); },
        [&] {
          if (!reader) reader = OpenReader();
          Drain(reader.Get());
        });
    EXPECT_EQ(drive, nullptr);
    EXPECT_NE(error.find(fifo_.string() + ": cannot open the command log for appending: is not a regular file"),
              std::string::npos)
        << error;
  }
}

TEST_F(FifoAsCommandLog, ThatNobodyReadsNeverStallsTheDrive) {
  // A drive given the log in its options directly, as tests and the kernel
  // target do: the FIFO is refused when the first line is due, and every
  // command still answers (the lines would fill the FIFO many times over).
  platform::UniqueFd reader = OpenReader();
  ASSERT_TRUE(reader);
  EmulatedDriveOptions options;
  options.log = fifo_;
  const auto drive = disc_.MakeDrive(options);
  const int answered = WithinLimit<int>(
      [&] {
        int count = 0;
        std::vector<std::uint8_t> out;
        for (int i = 0; i < 5000; ++i) count += ReadCd(*drive, 0, out).status == 0 ? 1 : 0;
        return count;
      },
      [&] { Drain(reader.Get()); });
  EXPECT_EQ(answered, 5000);
  EXPECT_EQ(drive->CommandLog().size(), 5000u);
}

}  // namespace
}  // namespace quor::testing
