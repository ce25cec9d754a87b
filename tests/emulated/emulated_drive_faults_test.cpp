// Faults a test arms on the emulated drive, its handles, and the command log.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "emulated/emulated_commands.h"
#include "emulated/emulated_drive.h"
#include "support/emulated_disc.h"

namespace quor::testing {
namespace {

using emulated::DriveFault;
using emulated::EmulatedDrive;
using emulated::EmulatedDriveOptions;

using EmulatedDriveFaults = SmallDiscSuite;

// Transfers no data and needs no buffer, which leaves the state of the handle as the only thing
// under test.
const std::vector<std::uint8_t> kTestUnitReady = {0x00, 0, 0, 0, 0, 0};

TEST_F(EmulatedDriveFaults, MediaChangeFailsTheNextCommandOnce) {
  auto drive = Drive();
  auto device = drive->Open(true);
  drive->Arm(DriveFault::MediaChangeOnNextCommand);
  // An armed change fails even INQUIRY, whereas the change after loading a disc is not reported to
  // INQUIRY.
  const CommandResult changed = SendCommand(*device, kInquiryCdb, 100);
  EXPECT_EQ(changed.result, platform::kErrorMediaChanged);
  EXPECT_EQ(changed.status, 2);
  EXPECT_EQ(changed.senseKey, 0x06);
  EXPECT_EQ(changed.asc, 0x28);
  // The fault disarms itself when it strikes, so the second INQUIRY goes through.
  EXPECT_FALSE(drive->Armed(DriveFault::MediaChangeOnNextCommand));
  EXPECT_EQ(SendCommand(*device, kInquiryCdb, 100).result, 0u);
}

TEST_F(EmulatedDriveFaults, ALostHandleStaysLostWhileANewOneWorks) {
  auto drive = Drive();
  auto device = drive->Open(true);
  drive->Arm(DriveFault::LostHandleOnNextCommand);
  // The fault strikes the handle that sends the next command. The second failure shows that the
  // loss belongs to the handle, as the fault is meant for one command.
  EXPECT_EQ(SendCommand(*device, kTestUnitReady, 0).result, platform::kErrorInvalidHandle);
  EXPECT_EQ(SendCommand(*device, kTestUnitReady, 0).result, platform::kErrorInvalidHandle);
  // A lost handle refuses the address request too, not only commands.
  EXPECT_FALSE(device->GetAddress());
  auto fresh = drive->Open(true);
  EXPECT_EQ(SendCommand(*fresh, kTestUnitReady, 0).result, 0u);
  EXPECT_TRUE(fresh->GetAddress());
}

TEST_F(EmulatedDriveFaults, FailFirstInquiryFailsOnlyTheShortTimeOutInquiryOnce) {
  auto drive = Drive();
  auto device = drive->Open(true);
  drive->Arm(DriveFault::FailFirstInquiry);
  // The last argument is the time-out in seconds. At 5 the fault does not strike and stays armed;
  // the first INQUIRY with 2 uses it up, and the next one succeeds.
  EXPECT_EQ(SendCommand(*device, kInquiryCdb, 100, 5).result, 0u);
  EXPECT_EQ(SendCommand(*device, kInquiryCdb, 100, 2).result, platform::kErrorSemTimeout);
  EXPECT_EQ(SendCommand(*device, kInquiryCdb, 100, 2).result, 0u);
}

TEST_F(EmulatedDriveFaults, AddressRequestGivesTheOptionsAddressUnlessArmed) {
  std::string error;
  auto drive = Drive(*EmulatedDriveOptions::Parse("address=2:5:1", &error));
  auto device = drive->Open(true);
  drive->Arm(DriveFault::FailAddressRequest);
  EXPECT_FALSE(device->GetAddress());
  // Asked twice because this fault lasts until it is disarmed, unlike those that strike once.
  EXPECT_FALSE(device->GetAddress());
  drive->Disarm(DriveFault::FailAddressRequest);
  const auto address = device->GetAddress();
  ASSERT_TRUE(address);
  EXPECT_EQ(address->PortNumber, 2);
  // The option text 2:5:1 names port, target and LUN; the path is not part of it and stays 0.
  EXPECT_EQ(address->PathId, 0);
  EXPECT_EQ(address->TargetId, 5);
  EXPECT_EQ(address->Lun, 1);
}

TEST_F(EmulatedDriveFaults, CannotOpenAndNeverAnswersHoldWhileArmed) {
  auto drive = Drive();
  auto device = drive->Open(true);
  drive->Arm(DriveFault::CannotOpen);
  EXPECT_FALSE(drive->Open(true));
  EXPECT_FALSE(drive->Open(false));
  // Failed opens do not count: the one handle is the device opened before the fault was armed.
  EXPECT_EQ(drive->OpenHandles(), 1);
  drive->Disarm(DriveFault::CannotOpen);
  EXPECT_TRUE(drive->Open(false));

  // Commands time out on the handle that was already open, and the same handle works again after
  // disarming.
  drive->Arm(DriveFault::NeverAnswers);
  EXPECT_EQ(SendCommand(*device, kInquiryCdb, 100).result, platform::kErrorSemTimeout);
  EXPECT_EQ(SendCommand(*device, ReadCdCdb(0, 1), 2352).result, platform::kErrorSemTimeout);
  drive->Disarm(DriveFault::NeverAnswers);
  EXPECT_EQ(SendCommand(*device, ReadCdCdb(0, 1), 2352).result, 0u);
}

TEST_F(EmulatedDriveFaults, HandlesKeepTheDriveAliveAndAreCounted) {
  auto drive = Drive();
  auto device = drive->Open(false);
  // A weak pointer lets the test watch the drive without keeping it alive. Once the shared pointer
  // is reset, only the handle can be holding it.
  const std::weak_ptr<EmulatedDrive> weak = drive;
  drive.reset();
  ASSERT_FALSE(weak.expired());
  // The temporary from lock() is gone at the end of the statement, so it does not delay the expiry
  // checked below.
  EXPECT_EQ(weak.lock()->OpenHandles(), 1);
  device.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(EmulatedDriveFaults, TheLogHoldsEveryCommandAsReceived) {
  auto drive = Drive();
  auto device = drive->Open(false);
  SendCommand(*device, kInquiryCdb, 100, 2);
  SendData(*device, kModeSelectA.cdb, kModeSelectA.list);  // refused: read-only handle
  // The disc has tracks 1 to 3, so starting at track 4 is an invalid field, logged as 0x24.
  SendCommand(*device, ReadTocCdb(true, 4), 804);          // CHECK CONDITION

  const std::vector<emulated::LoggedCommand> log = drive->CommandLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].cdb, kInquiryCdb);
  EXPECT_EQ(log[0].direction, platform::kDataIn);
  EXPECT_EQ(log[0].length, 100u);
  EXPECT_EQ(log[0].timeoutSeconds, 2u);
  EXPECT_TRUE(log[0].dataOut.empty());
  // The bytes sent are logged even though the read-only handle was refused.
  EXPECT_EQ(log[1].dataOut, kModeSelectA.list);
  EXPECT_EQ(log[1].result, platform::kErrorAccessDenied);
  EXPECT_EQ(log[2].scsiStatus, 2);
  EXPECT_EQ(log[2].asc, 0x24);
  drive->ClearCommandLog();
  EXPECT_TRUE(drive->CommandLog().empty());
}

TEST_F(EmulatedDriveFaults, TheLogFileTakesOneLinePerCommand) {
  const TemporaryDirectory directory;
  EmulatedDriveOptions options;
  // The directory is declared before the drive and the handle, so it is destroyed after them.
  options.log = directory.Path() / "scsi.log";
  std::string error;
  auto drive = EmulatedDrive::FromCueSheet(disc_->CuePath(), options, &error);
  ASSERT_TRUE(drive) << error;
  auto device = drive->Open(true);
  SendData(*device, kModeSelectA.cdb, kModeSelectA.list);
  SendCommand(*device, ReadCdCdb(1, 1), 2352);
  SendCommand(*device, {0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0);

  // The drive and its handle are still alive here, so the lines must reach the file as commands
  // are handled and not only on closing.
  std::ifstream in(options.log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The first line has sense values because the mode select was refused; the two good commands
  // leave that part out. Sent bytes appear in hex after out=, and received data is not written.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "cdb=150000000C00 dir=out len=12 timeout=5 result=0 status=2 sense=05/26/00 "
                       "out=000000080000000000000930",
                       "cdb=BE0000000001000001F00000 dir=in len=2352 timeout=5 result=0 status=0",
                       "cdb=4B000000000000000100 dir=unspecified len=0 timeout=5 result=0 status=0",
                   }));
}

TEST_F(EmulatedDriveFaults, ALogFileThatCannotBeWrittenIsAnError) {
  EmulatedDriveOptions options;
  options.log = "/nonexistent-folder/scsi.log";
  std::string error;
  EXPECT_FALSE(EmulatedDrive::FromCueSheet(disc_->CuePath(), options, &error));
  // The message must name the path, so that a user can tell which file failed.
  EXPECT_NE(error.find("/nonexistent-folder/scsi.log"), std::string::npos) << error;
}

TEST_F(EmulatedDriveFaults, CommandsFromTwoThreadsAreAllLogged) {
  // Each thread opens its own handle on the one shared drive. Asking for the log after each
  // command makes reads of it overlap with the other thread's additions.
  auto drive = Drive();
  const auto work = [&drive] {
    auto device = drive->Open(true);
    for (int i = 0; i < 200; ++i) {
      // The addresses run from 0 to 199, which keeps the reads within the two audio tracks.
      SendCommand(*device, ReadCdCdb(static_cast<std::uint32_t>(i % 200), 1), 2352);
      (void)drive->CommandLog().size();
    }
  };
  std::thread first(work);
  std::thread second(work);
  first.join();
  second.join();
  // Counted only after both joins: 200 commands from each thread, none lost.
  EXPECT_EQ(drive->CommandLog().size(), 400u);
}

}  // namespace
}  // namespace quor::testing
