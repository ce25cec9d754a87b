// The manager's drive side: discovery in letter order, the adapter count and
// the ways a client reaches a drive.
#include <gtest/gtest.h>

#include "cdrom/cd_rom.h"
#include "manager/cd_manager.h"
#include "support/test_devices.h"

namespace quor {
namespace {

using testing::TestDevices;

// Checks the manager's drive list through its public calls, with test devices in place of real
// ones. A test adds devices under letter indexes first and then calls Init, because InitManager
// looks for drives just once. Manager state outlives a single manager object, so SetUp and
// TearDown both reset it. Indexes count from A: as 0, which makes 3, 4 and 5 the letters D, E and
// F.
constexpr int kD = 3, kE = 4, kF = 5;

// The manager's adapter count is worked out from this port number.
emulated::EmulatedDriveOptions OnAdapter(std::uint8_t ha) {
  emulated::EmulatedDriveOptions options;
  options.address.PortNumber = ha;
  return options;
}

class DeviceListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetManagerStateForTesting();
    devices_ = TestDevices::Install();
  }
  void TearDown() override {
    // The manager goes first, so it lets go of its drives while the test devices are still
    // installed.
    manager_.Reset();
    ResetManagerStateForTesting();
    TestDevices::Uninstall();
  }

  ICD_Manager& Init() {
    manager_ = CCD_Manager::Create();
    EXPECT_EQ(manager_->InitManager(), S_OK);
    return *manager_;
  }

  std::int32_t Count() {
    // The start value of -1 makes a call that succeeds without writing a count show up, as 0 would
    // look like an empty list.
    std::int32_t n = -1;
    EXPECT_EQ(manager_->GetNumCDRomDevices(&n), S_OK);
    return n;
  }

  std::int32_t Adapters() {
    std::int32_t n = -1;
    EXPECT_EQ(manager_->GetNumAdapters(&n), S_OK);
    return n;
  }

  std::string LetterAt(std::int32_t index) {
    ICD_Rom* rom = nullptr;
    EXPECT_EQ(manager_->GetCDRomDeviceAt(index, &rom), S_OK);
    if (rom == nullptr) return {};
    // The call hands over a reference of its own. Adopt takes it without adding another, so it is
    // released when this method returns.
    auto held = ComPtr<ICD_Rom>::Adopt(rom);
    BString letter;
    held->GetDriveLetter(&letter);
    return letter.ToUtf8();
  }

  std::shared_ptr<TestDevices> devices_;
  ComPtr<ICD_Manager> manager_;
};

TEST_F(DeviceListTest, NoDrives) {
  Init();
  EXPECT_EQ(Count(), 0);
  // Without any drive the count is still one, not zero.
  EXPECT_EQ(Adapters(), 1);
  // The pointer starts as a non-null dummy to prove that a refused call sets it to null.
  ICD_Rom* rom = reinterpret_cast<ICD_Rom*>(0x1);
  EXPECT_EQ(manager_->GetCDRomDeviceAt(0, &rom), 1);
  EXPECT_EQ(rom, nullptr);
}

TEST_F(DeviceListTest, DrivesAreListedInLetterOrderAndUnopenableOnesLeftOut) {
  // E is added before D, so the order checked below can only come from the letters.
  devices_->Add(kE, testing::MakeEmulatedDrive());
  devices_->AddUnopenable(kF);
  devices_->Add(kD, testing::MakeEmulatedDrive());
  devices_->Add(0, testing::MakeEmulatedDrive());  // A: is never examined
  Init();
  ASSERT_EQ(Count(), 2);
  EXPECT_EQ(LetterAt(0), "D");
  EXPECT_EQ(LetterAt(1), "E");
}

TEST_F(DeviceListTest, AdapterCountIsOnePastTheHighestAdapter) {
  struct Case {
    std::vector<std::uint8_t> adapters;
    std::int32_t expected;
  };
  // The count follows the highest number, not how many adapters there are: 0 and 3 give 3 + 1 = 4.
  // Adapter 255 gives 256, which no longer fits the 8 bits of the adapter number.
  for (const Case& c : {Case{{0, 3}, 4}, Case{{1}, 2}, Case{{0, 2}, 3}, Case{{255}, 256}}) {
    // Each case needs a fresh manager state. The test framework runs its own SetUp before the loop
    // and TearDown after it, so both must bear being called twice in a row.
    SetUp();
    int index = kD;
    for (const std::uint8_t ha : c.adapters) devices_->Add(index++, testing::MakeEmulatedDrive(OnAdapter(ha)));
    Init();
    EXPECT_EQ(Adapters(), c.expected);
    TearDown();
  }
}

TEST_F(DeviceListTest, DriveLetterLookupFoldsCaseAndComparesWholeStrings) {
  devices_->Add(kE, testing::MakeEmulatedDrive());
  Init();
  struct Case {
    const char* letter;
    HRESULT status;
  };
  for (const Case& c : {Case{"e", S_OK}, Case{"E", S_OK}, Case{"E:", 1}, Case{"", 1}, Case{"D", 1}}) {
    ICD_Rom* rom = nullptr;
    EXPECT_EQ(manager_->GetCDRomDeviceFromDriveLetter(BString::FromUtf8(c.letter), &rom), c.status) << c.letter;
    EXPECT_EQ(rom != nullptr, c.status == S_OK) << c.letter;
    if (rom) rom->Release();
  }
  ICD_Rom* rom = nullptr;
  EXPECT_EQ(manager_->GetCDRomDeviceFromDriveLetter(BString(), &rom), 1) << "a null string matches nothing";
}

TEST_F(DeviceListTest, IndexesOutsideTheListAreRefused) {
  devices_->Add(kD, testing::MakeEmulatedDrive());
  Init();
  // With one drive only index 0 is valid; these lie just below, just past and far past it.
  for (const std::int32_t index : {-1, 1, 1000}) {
    ICD_Rom* rom = nullptr;
    EXPECT_EQ(manager_->GetCDRomDeviceAt(index, &rom), 1) << index;
    EXPECT_EQ(rom, nullptr);
  }
}

TEST_F(DeviceListTest, SecondInitManagerChangesNothing) {
  devices_->Add(kD, testing::MakeEmulatedDrive());
  Init();
  devices_->Add(kE, testing::MakeEmulatedDrive());
  EXPECT_EQ(manager_->InitManager(), S_OK);
  EXPECT_EQ(Count(), 1);
  // No open was tried on E, so the second call did not even look for new drives.
  EXPECT_EQ(devices_->Opens(kE), 0);
}

TEST_F(DeviceListTest, HandedOutDrivesStayListedAfterTheirRelease) {
  // The test keeps its own hold on the drive, to count the open handles after the manager has
  // gone.
  auto drive = testing::MakeEmulatedDrive();
  devices_->Add(kD, drive);
  Init();
  // Every round takes and releases one reference. If a round released one too many, the listed
  // drive would be gone before the loop ends.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(LetterAt(0), "D");
  EXPECT_EQ(drive->OpenHandles(), 1);
  manager_.Reset();  // the manager goes: its list is released and the drives close
  EXPECT_EQ(drive->OpenHandles(), 0);
}

}  // namespace
}  // namespace quor
