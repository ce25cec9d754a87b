// The drive object's identity: InitDevice's commands, the strings and the
// description, the speed command and the recovery in ExecutePassThrough.
#include <gtest/gtest.h>

#include <vector>

#include "cdrom/cd_rom.h"
#include "support/test_devices.h"

namespace quor {
namespace {

using emulated::DriveFault;
using emulated::EmulatedDriveOptions;
using testing::TestDevices;

// Tests register an emulated drive, or a device that fails on purpose, at an index, let a CCD_Rom
// initialise itself on it and then compare the requests the TestDevices registry recorded. Many
// clear that record after InitDevice, so the opcode lists start at the command under test.
// SetCurrentReadSpeed serves as the probe because it sends a single 0xBB command, which makes a
// recovery easy to read: the failed command, InitDevice's own three commands, then the retry. The
// counts of opens, closes and open handles show who still holds the device.
constexpr int kD = 3;

// Copies only the CdbLength bytes in use, so a 6-byte INQUIRY and a 12-byte speed command each
// compare with a list of their own length.
std::vector<std::uint8_t> Cdb(const platform::ScsiPassThroughRequest& r) {
  return {r.Cdb, r.Cdb + r.CdbLength};
}

// Takes a pointer to member so that one helper serves the different string getters; the status is
// checked here, and callers compare only the text.
std::string Text(ICD_Rom& rom, HRESULT (ICD_Rom::*getter)(BString*)) {
  BString value;
  EXPECT_EQ((rom.*getter)(&value), S_OK);
  return value.ToUtf8();
}

EmulatedDriveOptions Acme() {
  EmulatedDriveOptions options;
  options.vendor = "ACME";
  options.product = "CDROM";
  options.revision = "A1.0";
  // A first number other than 0 lets a test tell an address that was really read from the zeros
  // left when the request fails.
  options.address = {1, 0, 0, 0};
  return options;
}

class DriveIdentity : public ::testing::Test {
 protected:
  // Each test gets its own registry, so devices, recorded requests and open counts do not carry
  // over to the next.
  void SetUp() override { devices_ = TestDevices::Install(); }
  void TearDown() override { TestDevices::Uninstall(); }

  // The opcodes of the requests recorded since the last clear.
  std::vector<std::uint8_t> Opcodes() const {
    std::vector<std::uint8_t> ops;
    for (const auto& r : devices_->Requests()) ops.push_back(r.request.Cdb[0]);
    return ops;
  }

  std::shared_ptr<TestDevices> devices_;
};

TEST_F(DriveIdentity, InitDeviceIdentifiesTheDrive) {
  devices_->Add(kD, testing::MakeEmulatedDrive(Acme()));
  auto rom = CCD_Rom::Create();
  ASSERT_EQ(rom->InitDevice(kD), S_OK);

  VARIANT_BOOL used = 0;
  rom->IsUsed(&used);
  EXPECT_EQ(used, 1);
  // Letters count from A at index 0, so index 3 gives D.
  EXPECT_EQ(Text(*rom, &ICD_Rom::GetDriveLetter), "D");
  // The description is the vendor, a comma and a blank, the product, " v", the revision and the
  // address in brackets. Vendor and product keep their padding to 8 and 16 characters, hence the
  // long gaps.
  EXPECT_EQ(Text(*rom, &ICD_Rom::GetCDId), "ACME    , CDROM            vA1.0 (1:0:0)");
  EXPECT_EQ(Text(*rom, &ICD_Rom::GetVendor), "ACME    ") << "the blanks of the field are kept";
  EXPECT_EQ(Text(*rom, &ICD_Rom::GetProductID), "CDROM           ");
  EXPECT_EQ(Text(*rom, &ICD_Rom::GetRevision), "A1.0");
  EXPECT_EQ(Text(*rom, &ICD_Rom::GetVendorSpec).size(), 20u);
  std::int32_t ha = -1, tgt = -1, lun = -1, pad = -1;
  rom->GetHA(&ha);
  rom->GetTGT(&tgt);
  rom->GetLUN(&lun);
  rom->GetPad(&pad);
  EXPECT_EQ(std::vector<int>({ha, tgt, lun, pad}), std::vector<int>({1, 0, 0, 0}));
}

TEST_F(DriveIdentity, InitDeviceSendsTwoInquiriesThenTheFastestSpeed) {
  devices_->Add(kD, testing::MakeEmulatedDrive());
  auto rom = CCD_Rom::Create();
  ASSERT_EQ(rom->InitDevice(kD), S_OK);

  const auto& sent = devices_->Requests();
  ASSERT_EQ(sent.size(), 3u);
  const auto& first = sent[0].request;
  // The fifth byte, 0x64, is the allocation length of 100 and has to agree with the
  // DataTransferLength checked below.
  EXPECT_EQ(Cdb(first), std::vector<std::uint8_t>({0x12, 0, 0, 0, 0x64, 0}));
  EXPECT_EQ(first.TimeOutValue, 2u);
  EXPECT_EQ(first.SenseInfoLength, 24u);
  EXPECT_EQ(first.DataIn, 1u);
  EXPECT_EQ(first.DataTransferLength, 100u);
  EXPECT_EQ(first.Length, 44u);
  EXPECT_EQ(first.SenseInfoOffset, 48u);

  const auto& second = sent[1].request;
  // Both INQUIRY commands carry the same bytes; only the time-out and the sense length tell them
  // apart. FailingDevice below relies on the time-out of 2 to recognise the first one.
  EXPECT_EQ(Cdb(second), Cdb(first));
  EXPECT_EQ(second.TimeOutValue, 5u);
  EXPECT_EQ(second.SenseInfoLength, 0u);

  const auto& speed = sent[2].request;
  // Bytes 2 and 3 hold the read speed, high byte first, and 0xFFFF asks for the fastest. The
  // command moves no data, so its transfer length is 0.
  EXPECT_EQ(Cdb(speed), std::vector<std::uint8_t>({0xBB, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(speed.DataIn, 0u);
  EXPECT_EQ(speed.DataTransferLength, 0u);
  EXPECT_EQ(speed.TimeOutValue, 5u);
}

TEST_F(DriveIdentity, SetCurrentReadSpeedSendsTheLow16BitsUnchanged) {
  devices_->Add(kD, testing::MakeEmulatedDrive());
  auto rom = CCD_Rom::Create();
  EXPECT_EQ(rom->SetCurrentReadSpeed(1234), 1) << "refused before InitDevice";
  EXPECT_TRUE(devices_->Requests().empty());
  ASSERT_EQ(rom->InitDevice(kD), S_OK);
  devices_->ClearRequests();
  // 0x12345 does not fit the 16-bit field: the leading 1 is dropped and 0x2345 goes out as 0x23
  // and 0x45.
  EXPECT_EQ(rom->SetCurrentReadSpeed(0x12345), S_OK);
  ASSERT_EQ(devices_->Requests().size(), 1u);
  EXPECT_EQ(devices_->Requests()[0].request.Cdb[2], 0x23);
  EXPECT_EQ(devices_->Requests()[0].request.Cdb[3], 0x45);
}

TEST_F(DriveIdentity, FailuresOfInitDevice) {
  // Three ways to fail: index 3 cannot be opened, index 4 opens but fails its first INQUIRY, and
  // index 7 has nothing registered.
  devices_->AddUnopenable(kD);
  auto drive = testing::MakeEmulatedDrive(Acme());
  drive->Arm(DriveFault::FailFirstInquiry);
  devices_->Add(kD + 1, drive);

  for (const int index : {kD, kD + 1, 7 /* no device at all */}) {
    auto rom = CCD_Rom::Create();
    EXPECT_EQ(rom->InitDevice(index), 1) << index;
    // Starts at 1 so that the expected 0 must have been written by IsUsed.
    VARIANT_BOOL used = 1;
    rom->IsUsed(&used);
    EXPECT_EQ(used, 0) << index;
  }
  // The read-only attempt follows a failed open, not a failed INQUIRY, so this drive is opened
  // just once.
  EXPECT_EQ(devices_->Opens(kD + 1), 1) << "the read-write open worked; no second open";
}

TEST_F(DriveIdentity, AFailedAddressRequestLeavesZeroAddress) {
  auto drive = testing::MakeEmulatedDrive(Acme());
  // The address is not essential: InitDevice still succeeds, and the description shows 0:0:0
  // although the drive is set up with 1:0:0.
  drive->Arm(DriveFault::FailAddressRequest);
  devices_->Add(kD, drive);
  auto rom = CCD_Rom::Create();
  ASSERT_EQ(rom->InitDevice(kD), S_OK);
  std::int32_t ha = -1;
  rom->GetHA(&ha);
  EXPECT_EQ(ha, 0);
  EXPECT_EQ(Text(*rom, &ICD_Rom::GetCDId), "ACME    , CDROM            vA1.0 (0:0:0)");
}

TEST_F(DriveIdentity, GettersBeforeInitDeviceAreEmpty) {
  auto rom = CCD_Rom::Create();
  for (auto getter : {&ICD_Rom::GetCDId, &ICD_Rom::GetVendor, &ICD_Rom::GetProductID, &ICD_Rom::GetRevision,
                      &ICD_Rom::GetVendorSpec, &ICD_Rom::GetDriveLetter}) {
    BString value;
    // Get() supplies the raw pointer that the built-in ->* operator needs.
    EXPECT_EQ((rom.Get()->*getter)(&value), S_OK);
    EXPECT_EQ(value.Length(), 0u);
  }
  std::int32_t pad = -1;
  EXPECT_EQ(rom->GetPad(&pad), S_OK);
  EXPECT_EQ(pad, 0);
}

TEST_F(DriveIdentity, MediaChangeReinitialisesAndRetriesOnce) {
  auto drive = testing::MakeEmulatedDrive();
  devices_->Add(kD, drive);
  auto rom = CCD_Rom::Create();
  ASSERT_EQ(rom->InitDevice(kD), S_OK);
  devices_->ClearRequests();
  const int closesBefore = devices_->Closes(kD);

  // The fault hits only the next command, so the commands of the recovery and the retry succeed.
  drive->Arm(DriveFault::MediaChangeOnNextCommand);
  EXPECT_EQ(rom->SetCurrentReadSpeed(2822), S_OK);
  // The failed command, then InitDevice (two INQUIRY and the speed), then the
  // command once more, and no third time.
  EXPECT_EQ(Opcodes(), std::vector<std::uint8_t>({0xBB, 0x12, 0x12, 0xBB, 0xBB}));
  EXPECT_EQ(devices_->Requests()[0].result, platform::kErrorMediaChanged);
  // Request 3 is InitDevice's own speed command with 0xFF in this byte; request 4 must carry the
  // caller's speed again, and 2822 >> 8 is 11.
  EXPECT_EQ(devices_->Requests()[4].request.Cdb[2], 2822 >> 8);
  EXPECT_EQ(devices_->Closes(kD), closesBefore + 1);
  EXPECT_EQ(devices_->Opens(kD), 2);
}

TEST_F(DriveIdentity, LostHandleReinitialisesAndRetriesOnce) {
  auto drive = testing::MakeEmulatedDrive();
  devices_->Add(kD, drive);
  auto rom = CCD_Rom::Create();
  ASSERT_EQ(rom->InitDevice(kD), S_OK);
  devices_->ClearRequests();
  drive->Arm(DriveFault::LostHandleOnNextCommand);
  EXPECT_EQ(rom->SetCurrentReadSpeed(2822), S_OK);
  EXPECT_EQ(Opcodes(), std::vector<std::uint8_t>({0xBB, 0x12, 0x12, 0xBB, 0xBB}));
  // One open from the first InitDevice and one from the recovery.
  EXPECT_EQ(devices_->Opens(kD), 2);
}

// A device that answers only the first INQUIRY of each open and reports a
// media change (or another error) for everything else, for ever.
class FailingDevice : public platform::ScsiDevice {
 public:
  explicit FailingDevice(std::uint32_t error) : error_(error) {}
  // Answering the INQUIRY with time-out 2 is enough for InitDevice to succeed; the second INQUIRY
  // and the speed command get the error. The data buffer is left untouched.
  std::uint32_t PassThrough(platform::ScsiPassThroughRequest& request, std::span<std::uint8_t>) override {
    return request.Cdb[0] == 0x12 && request.TimeOutValue == 2 ? 0 : error_;
  }
  std::optional<platform::ScsiAddress> GetAddress() override { return platform::ScsiAddress{}; }

 private:
  std::uint32_t error_;
};

TEST_F(DriveIdentity, EndlessMediaChangesEndWithinOneRecovery) {
  // The factory builds a new device for each open, so the media change is reported again after the
  // recovery too.
  devices_->AddFactory(kD, [](bool) { return std::make_unique<FailingDevice>(platform::kErrorMediaChanged); });
  auto rom = CCD_Rom::Create();
  // InitDevice succeeds even though its second INQUIRY and its speed command both fail.
  ASSERT_EQ(rom->InitDevice(kD), S_OK);
  devices_->ClearRequests();
  const int opensBefore = devices_->Opens(kD);

  rom->SetCurrentReadSpeed(100);
  // The command, one re-initialisation whose own commands are not recovered
  // again, and the command once more.
  EXPECT_EQ(Opcodes(), std::vector<std::uint8_t>({0xBB, 0x12, 0x12, 0xBB, 0xBB}));
  EXPECT_EQ(devices_->Opens(kD), opensBefore + 1);
}

TEST_F(DriveIdentity, OtherErrorsAreNotRetried) {
  // An I/O error is neither a media change nor a lost handle, so it must not lead to a new open.
  devices_->AddFactory(kD, [](bool) { return std::make_unique<FailingDevice>(platform::kErrorIoDevice); });
  auto rom = CCD_Rom::Create();
  ASSERT_EQ(rom->InitDevice(kD), S_OK);
  devices_->ClearRequests();
  EXPECT_EQ(rom->SetCurrentReadSpeed(100), kStatusFailed) << "the command failed, and the status says so";
  EXPECT_EQ(Opcodes(), std::vector<std::uint8_t>({0xBB}));
  EXPECT_EQ(devices_->Opens(kD), 1);
}

TEST_F(DriveIdentity, AFailedSecondInquiryLeavesEmptyStringsAndABareDescription) {
  // Only the first INQUIRY of each open is answered.
  devices_->AddFactory(kD, [](bool) { return std::make_unique<FailingDevice>(platform::kErrorIoDevice); });
  auto rom = CCD_Rom::Create();
  ASSERT_EQ(rom->InitDevice(kD), S_OK);
  for (auto getter : {&ICD_Rom::GetVendor, &ICD_Rom::GetProductID, &ICD_Rom::GetRevision, &ICD_Rom::GetVendorSpec})
    EXPECT_EQ(Text(*rom, getter), "");
  // With the strings empty, only the fixed parts of the description remain: ", " and " v" meet as
  // a comma, two blanks and a v, followed by the address.
  EXPECT_EQ(Text(*rom, &ICD_Rom::GetCDId), ",  v (0:0:0)");
}

TEST_F(DriveIdentity, ADeviceThatCannotBeOpenedForWritingIsOpenedReadOnly) {
  auto drive = testing::MakeEmulatedDrive();
  std::vector<bool> asked;
  // Returning nullptr for the read-write request stands for a refused open; asked records the
  // order of the attempts.
  devices_->AddFactory(kD, [&asked, drive](bool readWrite) {
    asked.push_back(readWrite);
    return readWrite ? nullptr : drive->Open(false);
  });
  auto rom = CCD_Rom::Create();
  EXPECT_EQ(rom->InitDevice(kD), S_OK);
  EXPECT_EQ(asked, std::vector<bool>({true, false}));
  EXPECT_EQ(drive->OpenHandles(), 1);
}

// A recovery whose re-open fails leaves the drive object without a handle.
// The next command meets it as a lost handle: the drive is opened again and
// the command goes through once the device is back.
TEST_F(DriveIdentity, ADriveLeftWithoutAHandleIsOpenedAgainByTheNextCommand) {
  auto drive = testing::MakeEmulatedDrive();
  devices_->Add(kD, drive);
  auto rom = CCD_Rom::Create();
  ASSERT_EQ(rom->InitDevice(kD), S_OK);
  // The first fault starts the recovery and the second makes its re-open fail. CannotOpen is armed
  // only after InitDevice, which needs a working open.
  drive->Arm(DriveFault::MediaChangeOnNextCommand);
  drive->Arm(DriveFault::CannotOpen);
  EXPECT_EQ(rom->SetCurrentReadSpeed(2822), kStatusFailed) << "no drive to take it";
  EXPECT_EQ(drive->OpenHandles(), 0) << "closed by the recovery, not opened again";

  drive->Disarm(DriveFault::CannotOpen);
  devices_->ClearRequests();
  EXPECT_EQ(rom->SetCurrentReadSpeed(1411), S_OK);
  // There is no leading 0xBB as in the recoveries above: without a handle the first attempt never
  // reaches a device, so the record starts with InitDevice's commands.
  EXPECT_EQ(Opcodes(), std::vector<std::uint8_t>({0x12, 0x12, 0xBB, 0xBB}));
  EXPECT_EQ(devices_->Requests().back().request.Cdb[2], 1411 >> 8);
  EXPECT_EQ(devices_->Requests().back().result, platform::kErrorSuccess);
  EXPECT_EQ(drive->OpenHandles(), 1);
}

TEST_F(DriveIdentity, InitDeviceAgainReplacesTheHandle) {
  auto drive = testing::MakeEmulatedDrive();
  devices_->Add(kD, drive);
  auto rom = CCD_Rom::Create();
  ASSERT_EQ(rom->InitDevice(kD), S_OK);
  ASSERT_EQ(rom->InitDevice(kD), S_OK);
  EXPECT_EQ(devices_->Opens(kD), 2);
  EXPECT_EQ(devices_->Closes(kD), 1) << "the first handle is closed, not leaked";
  EXPECT_EQ(drive->OpenHandles(), 1);
  // Releases the test's reference, which destroys the object and with it the remaining handle.
  rom.Reset();
  EXPECT_EQ(drive->OpenHandles(), 0) << "destruction closes the device";
}

}  // namespace
}  // namespace quor
