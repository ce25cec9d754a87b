// The drive object on emulated drives that fail as real ones do: the bounce
// copy that zeroes a refused read, frames with medium errors, a queue that
// takes less than a read, a drive spinning up after a new disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "emulated/emulated_drive.h"
#include "emulated/synthetic_disc.h"
#include "platform/scsi_request.h"
#include "read_probe_drive.h"

namespace quor {
namespace {

using Peer = ReadPathTestPeer;
using readtest::Bytes;
using readtest::CallRead;
using readtest::kD;
using readtest::kFrame;

constexpr std::uint32_t kTrackFrames = 200;  // two tracks: the lead-out at 400

emulated::DiscImage Disc(int tracks = 2, std::uint32_t seed = 1) {
  std::string error;
  auto image = emulated::MakeSyntheticDisc({.audioTracks = tracks, .trackFrames = kTrackFrames, .seed = seed}, &error);
  EXPECT_TRUE(image) << error;
  return std::move(*image);
}

Bytes ImageBytes(const emulated::DiscImage& image, std::uint32_t first, std::uint32_t frames) {
  const auto bytes = image.Bytes().subspan(std::size_t{first} * kFrame, std::size_t{frames} * kFrame);
  return Bytes(bytes.begin(), bytes.end());
}

bool AllZero(const Bytes& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

class EmulatedFaults : public readtest::ReadFixture {
 protected:
  std::shared_ptr<emulated::EmulatedDrive> AddDrive(emulated::EmulatedDriveOptions options) {
    auto drive = emulated::EmulatedDrive::Create(Disc(), std::move(options));
    devices_->Add(kD, drive);
    return drive;
  }
  ComPtr<ICD_Rom> Rom() {
    auto rom = MakeRom();
    Peer::SetWait(*rom, [this](std::chrono::milliseconds wait) { waits_.push_back(wait); });
    return rom;
  }
  std::vector<std::chrono::milliseconds> waits_;
};

// The kernel copies its bounce buffer back even when the drive refused the
// read: zeros, which the fill check alone takes for audio.
TEST_F(EmulatedFaults, AReadPastTheLeadOutFailsOnABounceDriveAndNeverGivesZeros) {
  emulated::EmulatedDriveOptions options;
  options.bounce = true;
  AddDrive(options);
  for (const std::int16_t mode : {std::int16_t{0}, std::int16_t{1}}) {
    auto rom = Rom();
    const auto out = CallRead(*rom, mode, 20, 2 * kTrackFrames + 50);
    EXPECT_EQ(out.status, kStatusFailed) << "mode " << mode;
    EXPECT_TRUE(AllZero(out.buffer));
    EXPECT_EQ(Peer::Method(*rom), 0) << "no method is kept on a refused trial";
  }
}

TEST_F(EmulatedFaults, AMediumErrorFailsTheReadThatMeetsItOnly) {
  emulated::EmulatedDriveOptions options;
  options.mediumErrors = {{50, 51}};
  auto drive = AddDrive(options);
  auto rom = Rom();
  ASSERT_EQ(CallRead(*rom, 0, 10, 0).status, S_OK);
  for (const std::int16_t mode : {std::int16_t{0}, std::int16_t{1}}) {
    const auto out = CallRead(*rom, mode, 20, 40);
    EXPECT_EQ(out.status, kStatusFailed) << "mode " << mode;
    EXPECT_TRUE(AllZero(out.buffer)) << "mode " << mode;
  }
  const auto after = CallRead(*rom, 0, 20, 60);
  ASSERT_EQ(after.status, S_OK);
  EXPECT_EQ(after.Valid(), ImageBytes(drive->Image(), 60, 20));
}

TEST_F(EmulatedFaults, AQueueLimitSplitsAReadIntoCommandsThatDeliverTheSameBytes) {
  emulated::EmulatedDriveOptions options;
  options.maxTransferBytes = 131072;  // 55 frames, as an IDE or SATA drive
  auto drive = AddDrive(options);
  auto rom = Rom();
  drive->ClearCommandLog();
  for (const std::int16_t mode : {std::int16_t{0}, std::int16_t{1}}) {
    const auto out = CallRead(*rom, mode, 255, 100);
    ASSERT_EQ(out.status, S_OK) << "mode " << mode;
    EXPECT_EQ(out.Valid(), ImageBytes(drive->Image(), 100, 255)) << "mode " << mode;
  }
  std::size_t reads = 0;
  for (const emulated::LoggedCommand& command : drive->CommandLog()) {
    if (!readtest::IsReadCommand(command.cdb[0])) continue;
    ++reads;
    EXPECT_LE(command.length, 131072u);
    EXPECT_EQ(command.result, 0u);
    EXPECT_EQ(command.scsiStatus, 0);
  }
  EXPECT_EQ(reads, 16u) << "eight commands (seven of 32 frames, then 31) for each read of 255 frames";
}

TEST_F(EmulatedFaults, WithoutTheSplitTheQueueRefusesTheReadAndItFails) {
  emulated::EmulatedDriveOptions options;
  options.maxTransferBytes = 131072;
  auto drive = AddDrive(options);
  auto rom = Rom();
  ASSERT_EQ(CallRead(*rom, 0, 55, 0).status, S_OK);
  // As an older drive object would send it: one command past the queue's
  // limit, refused by the kernel (EIO) before it reaches the drive.
  std::vector<std::uint8_t> data(100 * kFrame);
  auto request = platform::MakeScsiRequest({0xBE, 0, 0, 0, 0, 0, 0, 0, 100, 0xF0, 0, 0}, platform::kDataIn,
                                           static_cast<std::uint32_t>(data.size()));
  auto& object = Peer::Of(*rom);
  EXPECT_FALSE(object.SendCommand(request, data));
}

// After a new disc the drive answers its change, then NOT READY while it
// spins up: the first call waits that out and reports the new disc.
TEST_F(EmulatedFaults, TheFirstCallAfterANewDiscWaitsForTheDriveAndReportsIt) {
  for (const auto report :
       {emulated::ChangeReport::MediumChanged, emulated::ChangeReport::NoMediumThenChanged,
        emulated::ChangeReport::NotReadyThenChanged, emulated::ChangeReport::NoMediumNeverChanged}) {
    emulated::EmulatedDriveOptions options;
    options.change = report;
    options.spinUpCommands = 3;
    auto drive = AddDrive(options);
    auto rom = Rom();
    waits_.clear();
    ASSERT_TRUE(drive->ChangeDisc(Disc(4, 7)));
    std::uint16_t length = 0;
    std::uint8_t first = 0, last = 0;
    Variant tracks;
    // ReadTableOfContents answers 1 for a table read, as the drive object's
    // read status does.
    ASSERT_EQ(rom->ReadTableOfContents(&length, &first, &last, &tracks), kStatusDone);
    EXPECT_EQ(last, 4) << "the new disc, change report " << static_cast<int>(report);
    EXPECT_EQ(waits_.size(), 3u) << "change report " << static_cast<int>(report);
    const auto out = CallRead(*rom, 0, 10, 300);
    ASSERT_EQ(out.status, S_OK);
    EXPECT_EQ(out.Valid(), ImageBytes(drive->Image(), 300, 10));
  }
}

}  // namespace
}  // namespace quor
