// What the kernel does around the emulated drive's answer, as a handle shows
// it: the bounce copy of a failed command, the queue's transfer limit, the
// platform's code for a media change; and the drive's own answer, without
// any of that, as ExecuteCdb gives it to a target.
#include <gtest/gtest.h>

#include "emulated/emulated_commands.h"
#include "emulated/emulated_drive.h"
#include "support/emulated_disc.h"

namespace quor::testing {
namespace {

using emulated::DataDirection;
using emulated::DriveFault;
using emulated::EmulatedDriveOptions;
using emulated::kFrameBytes;

using EmulatedDriveKernel = SmallDiscSuite;

EmulatedDriveOptions Parsed(const char* text) {
  std::string error;
  auto options = EmulatedDriveOptions::Parse(text, &error);
  EXPECT_TRUE(options) << error;
  return options.value_or(EmulatedDriveOptions{});
}

TEST_F(EmulatedDriveKernel, BounceZeroesTheWholeBufferOfAFailedCommandOnly) {
  auto device = Drive(Parsed("bounce=1"))->Open(true);
  const CommandResult refused = SendCommand(*device, ReadCdCdb(225, 10), 10 * kFrameBytes);  // past the lead-out
  EXPECT_EQ(refused.result, 0u);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.asc, 0x21);
  EXPECT_EQ(refused.data, std::vector<std::uint8_t>(10 * kFrameBytes, 0));
  const CommandResult good = SendCommand(*device, ReadCdCdb(5, 2), 2 * kFrameBytes);
  EXPECT_EQ(good.data, Frames(Image(), 5, 2));
  // A short answer to a good command leaves the rest as it was.
  const CommandResult inquiry = SendCommand(*device, {0x12, 0, 0, 0, 36, 0}, 100);
  EXPECT_EQ(inquiry.data[36], kUntouched);
}

TEST_F(EmulatedDriveKernel, WithoutBounceAFailedReadLeavesTheBufferAlone) {
  auto device = Drive()->Open(true);
  const CommandResult refused = SendCommand(*device, ReadCdCdb(225, 10), 10 * kFrameBytes);
  EXPECT_EQ(refused.data, std::vector<std::uint8_t>(10 * kFrameBytes, kUntouched));
}

TEST_F(EmulatedDriveKernel, ALongerTransferThanTheQueueTakesNeverReachesTheDrive) {
  auto drive = Drive(Parsed("max-transfer=131072"));
  auto device = drive->Open(true);
  EXPECT_EQ(device->MaxTransferBytes(), 131072u);
  const CommandResult refused = SendCommand(*device, ReadCdCdb(0, 56), 56 * kFrameBytes);
  EXPECT_EQ(refused.result, platform::kErrorIoDevice);
  EXPECT_EQ(refused.data, std::vector<std::uint8_t>(56 * kFrameBytes, kUntouched));
  EXPECT_TRUE(drive->CommandLog().empty());
  const CommandResult fits = SendCommand(*device, ReadCdCdb(0, 55), 55 * kFrameBytes);
  EXPECT_EQ(fits.result, 0u);
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(drive->CommandLog().size(), 1u);
  EXPECT_EQ(Drive()->Open(true)->MaxTransferBytes(), 0u);
}

TEST_F(EmulatedDriveKernel, AMediaChangeIsRealSenseThatTheHandleMapsTo1110) {
  auto drive = Drive();
  drive->Arm(DriveFault::MediaChangeOnNextCommand);
  std::vector<std::uint8_t> buffer(804, kUntouched);
  const emulated::DriveAnswer answer = drive->ExecuteCdb(ReadTocCdb(false), DataDirection::In, buffer);
  EXPECT_TRUE(answer.answered);
  EXPECT_EQ(answer.status, 2);
  EXPECT_EQ(answer.sense[0], 0x70);
  EXPECT_EQ(answer.sense[7], 10);
  EXPECT_EQ(answer.SenseKey(), 0x06);
  EXPECT_EQ(answer.Asc(), 0x28);
  EXPECT_EQ(answer.residual, 804u);
  EXPECT_EQ(drive->CommandLog().back().result, 0u);

  drive->Arm(DriveFault::MediaChangeOnNextCommand);
  auto device = drive->Open(true);
  const CommandResult changed = SendCommand(*device, ReadTocCdb(false), 804);
  EXPECT_EQ(changed.result, platform::kErrorMediaChanged);
  EXPECT_EQ(changed.status, 2);
  EXPECT_EQ(drive->CommandLog().back().result, platform::kErrorMediaChanged);
}

TEST_F(EmulatedDriveKernel, ExecuteCdbGivesStatusSenseAndResidualWithoutTheKernelsRules) {
  auto drive = Drive(Parsed("bounce=1,max-transfer=2352"));
  std::vector<std::uint8_t> frames(4 * kFrameBytes, kUntouched);
  // Beyond the queue limit and through no bounce buffer: a target sees it all.
  emulated::DriveAnswer read = drive->ExecuteCdb(ReadCdCdb(10, 4), DataDirection::In, frames);
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.transferred, 4 * kFrameBytes);
  EXPECT_EQ(read.residual, 0u);
  EXPECT_EQ(frames, Frames(Image(), 10, 4));

  std::vector<std::uint8_t> inquiry(100, kUntouched);
  const emulated::DriveAnswer identity = drive->ExecuteCdb(kInquiryCdb, DataDirection::In, inquiry);
  EXPECT_EQ(identity.transferred, 96u);
  EXPECT_EQ(identity.residual, 4u);

  std::vector<std::uint8_t> past(kFrameBytes, kUntouched);
  const emulated::DriveAnswer refused = drive->ExecuteCdb(ReadCdCdb(230, 1), DataDirection::In, past);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.SenseKey(), 0x05);
  EXPECT_EQ(refused.Asc(), 0x21);
  EXPECT_EQ(refused.residual, kFrameBytes);
  EXPECT_EQ(past, std::vector<std::uint8_t>(kFrameBytes, kUntouched));  // the drive wrote nothing

  // The writer's rule belongs to the kernel: a target takes SET CD SPEED from anyone.
  std::vector<std::uint8_t> none;
  EXPECT_EQ(drive->ExecuteCdb(SetSpeedCdb(1411), DataDirection::None, none).status, 0);
  EXPECT_EQ(drive->CurrentReadSpeed(), 1411);

  std::vector<std::uint8_t> list = kModeSelectD.list;
  EXPECT_EQ(drive->ExecuteCdb(kModeSelectD.cdb, DataDirection::Out, list).status, 0);
  EXPECT_EQ(drive->DensityCode(), 0x53);

  drive->Arm(DriveFault::NeverAnswers);
  EXPECT_FALSE(drive->ExecuteCdb(kInquiryCdb, DataDirection::In, inquiry).answered);
  EXPECT_EQ(drive->CommandLog().back().result, platform::kErrorSemTimeout);
}

}  // namespace
}  // namespace quor::testing
