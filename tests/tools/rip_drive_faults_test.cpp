// quor-rip against drives that fail the way real ones do: a disc taken out or
// swapped in the middle of a rip, frames the drive cannot read, a queue that
// takes less than a whole read, a tray locked against ejection, a speed the
// drive refuses. Each ends in a sentence and its exit code, or in exactly the
// image's bytes; never in a file of silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "emulated/synthetic_disc.h"
#include "rip_fixture.h"
#include "support/sound_file_reader.h"
#include "tools/rip/rip_error.h"

namespace quor::testing {
namespace {

namespace fs = std::filesystem;
using rip::ExitCode;
using rip::RipError;

constexpr std::uint32_t kTrackFrames = 400;

bool IsRead(std::uint8_t opcode) { return opcode == 0xBE || opcode == 0x28 || opcode == 0xD8 || opcode == 0xD4; }

// A handle of an emulated drive that runs `after` once, right after the
// `count`th read command it passed on: a user at the drive mid-rip.
class ActingDevice : public platform::ScsiDevice {
 public:
  ActingDevice(std::unique_ptr<platform::ScsiDevice> inner, std::shared_ptr<int> reads, int count,
               std::function<void()> after)
      : inner_(std::move(inner)), reads_(std::move(reads)), count_(count), after_(std::move(after)) {}

  std::uint32_t PassThrough(platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data) override {
    const std::uint32_t result = inner_->PassThrough(request, data);
    if (IsRead(request.Cdb[0]) && ++*reads_ == count_) after_();
    return result;
  }
  std::optional<platform::ScsiAddress> GetAddress() override { return inner_->GetAddress(); }
  std::uint32_t MaxTransferBytes() override { return inner_->MaxTransferBytes(); }

 private:
  std::unique_ptr<platform::ScsiDevice> inner_;
  std::shared_ptr<int> reads_;
  int count_;
  std::function<void()> after_;
};

class RipDriveFaults : public RipFixture {
 protected:
  rip::RipRequest Request() {
    rip::RipRequest request;
    request.output = output.Path();
    request.lookup = false;
    return request;
  }

  // Drive D: on the fixture's disc; `after` runs after its `count`th read.
  std::shared_ptr<emulated::EmulatedDrive> AddActingDrive(emulated::EmulatedDriveOptions options, int count,
                                                          std::function<void(emulated::EmulatedDrive&)> after) {
    auto drive = disc.MakeDrive(std::move(options));
    auto reads = std::make_shared<int>(0);
    devices->AddFactory(kD, [drive, reads, count, after](bool readWrite) {
      return std::make_unique<ActingDevice>(drive->Open(readWrite), reads, count, [drive, after] { after(*drive); });
    });
    return drive;
  }

  // The rip's error, with its sentence in `sentence`; Ok when it succeeded.
  ExitCode RipError(const rip::RipRequest& request, std::string* sentence = nullptr) {
    try {
      rip::RipTracks(
          Manager(), request, [](const auto&) { return std::optional<std::size_t>(); }, out, err);
    } catch (const rip::RipError& e) {
      if (sentence) *sentence = e.what();
      return e.Code();
    }
    return ExitCode::Ok;
  }

  // The names of the files in the output folder, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(output.Path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  EmulatedDisc disc{{.audioTracks = 3, .trackFrames = kTrackFrames}};
  std::ostringstream out, err;
};

struct ChangeCase {
  std::string name;
  emulated::ChangeReport report;
  rip::ReadMode mode;
};

class DiscChangedMidRip : public RipDriveFaults, public ::testing::WithParamInterface<ChangeCase> {};

// However the drive reports the change (after the reads that complete track
// 1), the rip stops with a sentence and keeps no file of the track under way,
// nor any of another disc's frames.
TEST_P(DiscChangedMidRip, TakenOutEndsTheRipClearly) {
  emulated::EmulatedDriveOptions options;
  options.change = GetParam().report;
  AddActingDrive(options, 2, [](emulated::EmulatedDrive& drive) { drive.ChangeDisc(std::nullopt); });
  rip::RipRequest request = Request();
  request.mode = GetParam().mode;
  std::string sentence;
  EXPECT_EQ(RipError(request, &sentence), ExitCode::NoDisc);
  EXPECT_EQ(sentence, "The disc was taken out of drive D: during the rip; the track being ripped was not kept.");
  EXPECT_EQ(Files(), std::vector<std::string>{"Track 01.flac"}) << "the track read whole before is kept";
}

TEST_P(DiscChangedMidRip, SwappedEndsTheRipClearly) {
  emulated::EmulatedDriveOptions options;
  options.change = GetParam().report;
  std::string error;
  auto other = emulated::MakeSyntheticDisc({.audioTracks = 2, .trackFrames = 700, .seed = 9}, &error);
  ASSERT_TRUE(other) << error;
  auto swapped = std::make_shared<emulated::DiscImage>(std::move(*other));
  AddActingDrive(options, 2, [swapped](emulated::EmulatedDrive& drive) { drive.ChangeDisc(*swapped); });
  rip::RipRequest request = Request();
  request.mode = GetParam().mode;
  std::string sentence;
  EXPECT_EQ(RipError(request, &sentence), ExitCode::ReadFailed);
  EXPECT_EQ(sentence, "The disc in drive D: was changed during the rip; the track being ripped was not kept.");
  EXPECT_EQ(Files(), std::vector<std::string>{"Track 01.flac"}) << "the track read whole before is kept";
}

INSTANTIATE_TEST_SUITE_P(
    Reports, DiscChangedMidRip,
    ::testing::Values(
        ChangeCase{"MediumChanged", emulated::ChangeReport::MediumChanged, rip::ReadMode::Plain},
        ChangeCase{"NoMediumThenChanged", emulated::ChangeReport::NoMediumThenChanged, rip::ReadMode::Corrected},
        ChangeCase{"Atapi", emulated::ChangeReport::NotReadyThenChanged, rip::ReadMode::Plain},
        ChangeCase{"Never28Plain", emulated::ChangeReport::NoMediumNeverChanged, rip::ReadMode::Plain},
        ChangeCase{"Never28Corrected", emulated::ChangeReport::NoMediumNeverChanged, rip::ReadMode::Corrected}),
    [](const auto& param) { return param.param.name; });

TEST_F(RipDriveFaults, FramesTheDriveCannotReadFailTheRipAndKeepTheTracksBefore) {
  emulated::EmulatedDriveOptions options;
  options.mediumErrors = {{2 * kTrackFrames - 50, 2 * kTrackFrames - 49}};  // past the reads that end track 1
  AddDrive(disc, options);
  for (const rip::ReadMode mode : {rip::ReadMode::Plain, rip::ReadMode::Corrected}) {
    fs::remove_all(output.Path() / "Track 01.flac");
    rip::RipRequest request = Request();
    request.mode = mode;
    std::string sentence;
    EXPECT_EQ(RipError(request, &sentence), ExitCode::ReadFailed);
    EXPECT_NE(sentence.find("The drive could not read frame"), std::string::npos) << sentence;
    EXPECT_EQ(Files(), std::vector<std::string>{"Track 01.flac"}) << "nothing of the track it could not read";
  }
}

// A queue that takes 52 frames a command: every read is split, and the files
// hold exactly the image.
TEST_F(RipDriveFaults, AQueueLimitSplitsReadsAndTheBytesAreTheImage) {
  emulated::EmulatedDriveOptions options;
  options.maxTransferBytes = 122880;
  auto drive = AddDrive(disc, options);
  for (const rip::ReadMode mode : {rip::ReadMode::Plain, rip::ReadMode::Corrected}) {
    drive->ClearCommandLog();
    rip::RipRequest request = Request();
    request.mode = mode;
    request.formats = {rip::AudioFormat::Wav};
    ASSERT_EQ(RipError(request), ExitCode::Ok);
    for (int track = 1; track <= 3; ++track) {
      const Bytes expected =
          ImageRun(disc.Image(), std::int64_t{track - 1} * kTrackFrames * 2352, std::size_t{kTrackFrames} * 2352);
      EXPECT_TRUE(
          SameBytes(ReadSoundFile(output.Path() / ("Track 0" + std::to_string(track) + ".wav")).audio, expected))
          << "track " << track;
    }
    std::size_t reads = 0;
    for (const emulated::LoggedCommand& command : drive->CommandLog()) {
      if (!IsRead(command.cdb[0])) continue;
      ++reads;
      EXPECT_LE(command.length, 122880u);
      EXPECT_EQ(command.scsiStatus, 0) << "no read was refused";
    }
    EXPECT_GT(reads, 3u * kTrackFrames / 52);
  }
}

TEST_F(RipDriveFaults, ALockedTrayAndARefusedSpeedAreSaid) {
  emulated::EmulatedDriveOptions options;
  options.locked = true;
  options.refuseSpeed = true;
  AddDrive(disc, options);
  for (const auto& [run, expected] : std::vector<std::pair<std::function<void()>, std::string>>{
           {[&] { rip::Eject(Manager(), "D", out); },
            "Drive D: refused to eject; the tray stays closed (another program may have locked it)."},
           {[&] { rip::SetSpeed(Manager(), "D", "8x", out); },
            "Drive D: refused to set its speed; its speed is unchanged (the drive may not take speed commands, or "
            "the server may only read from it)."},
       }) {
    try {
      run();
      ADD_FAILURE() << "no error for: " << expected;
    } catch (const rip::RipError& e) {
      EXPECT_EQ(e.Code(), ExitCode::Failed);
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace quor::testing
