// The process state: what the system's rules make one per process lives in
// one object, so two of them share nothing, and the one in force is what
// the manager and its drive objects reach.
#include "manager/process_state.h"

#include <gtest/gtest.h>

#include "manager/cd_manager.h"
#include "support/cddb_hosts.h"
#include "support/test_devices.h"

namespace quor::testing {
namespace {

constexpr int kDriveD = 3;

platform::Settings NoCddbHosts() {
  platform::Settings settings = CddbHostsAt("");
  settings.drives = "";  // no drives unless a test puts its own in place
  return settings;
}

std::int32_t DriveCount(ICD_Manager& manager) {
  std::int32_t count = -1;
  EXPECT_EQ(manager.GetNumCDRomDevices(&count), S_OK);
  return count;
}

TEST(ProcessState, TwoStatesShareNothing) {
  ProcessState first(NoCddbHosts());
  ProcessState second(NoCddbHosts());
  EXPECT_NE(&first.Devices(), &second.Devices());
  {
    ProcessState::InForce inForce(first);
    EXPECT_EQ(&ProcessState::Current(), &first);
    drives::SetDevices([] {
      auto devices = std::make_shared<TestDevices>();
      devices->Add(kDriveD, MakeEmulatedDrive());
      return devices;
    }());
    auto manager = CCD_Manager::Create();
    EXPECT_EQ(manager->InitManager(), S_OK);
    EXPECT_EQ(DriveCount(*manager), 1);
    QueryItemList().emplace_back();
    manager.Reset();  // the manager lets go of its drives; the list stays found
  }
  EXPECT_TRUE(first.ManagerInitialized());
  EXPECT_EQ(first.QueryItems().size(), 1u);
  EXPECT_TRUE(first.Devices().IsCdRom(kDriveD));

  EXPECT_FALSE(second.ManagerInitialized());
  EXPECT_TRUE(second.DeviceList().empty());
  EXPECT_TRUE(second.QueryItems().empty());
  EXPECT_TRUE(second.Servers().empty());
  EXPECT_FALSE(second.Devices().IsCdRom(kDriveD));
}

TEST(ProcessState, TheManagerFindsDrivesOnceInEachState) {
  ProcessState state(NoCddbHosts());
  ProcessState::InForce inForce(state);
  auto devices = std::make_shared<TestDevices>();
  devices->Add(kDriveD, MakeEmulatedDrive());
  drives::SetDevices(devices);
  auto manager = CCD_Manager::Create();
  ASSERT_EQ(manager->InitManager(), S_OK);
  EXPECT_EQ(DriveCount(*manager), 1);
  // Process-wide: a drive attached later is not listed by this state...
  devices->Add(kDriveD + 1, MakeEmulatedDrive());
  EXPECT_EQ(manager->InitManager(), S_OK);
  EXPECT_EQ(DriveCount(*manager), 1);
  {
    // ...while a fresh one, put in force, finds both.
    ProcessState fresh(NoCddbHosts());
    ProcessState::InForce freshInForce(fresh);
    drives::SetDevices(devices);
    EXPECT_EQ(DriveCount(*manager), 0);
    EXPECT_EQ(manager->InitManager(), S_OK);
    EXPECT_EQ(DriveCount(*manager), 2);
    manager.Reset();
  }
  EXPECT_EQ(state.DeviceList().size(), 1u);
}

TEST(ProcessState, InForceNestsAndPutsBackTheOneBefore) {
  ProcessState& own = ProcessState::Current();
  platform::DeviceProvider& ownDevices = drives::Devices();
  ProcessState outer(NoCddbHosts());
  {
    ProcessState::InForce outerInForce(outer);
    ProcessState inner(NoCddbHosts());
    {
      ProcessState::InForce innerInForce(inner);
      EXPECT_EQ(&ProcessState::Current(), &inner);
      EXPECT_EQ(&drives::Devices(), static_cast<platform::DeviceProvider*>(&inner.Devices()));
    }
    EXPECT_EQ(&ProcessState::Current(), &outer);
    EXPECT_EQ(&drives::Devices(), static_cast<platform::DeviceProvider*>(&outer.Devices()));
  }
  EXPECT_EQ(&ProcessState::Current(), &own);
  EXPECT_EQ(&drives::Devices(), &ownDevices);
}

}  // namespace
}  // namespace quor::testing
