// The binding on a private bus daemon: the well-known name, calls through the
// daemon, and a disconnected client's references dropped on NameOwnerChanged.
#include <gtest/gtest.h>

#include <cstring>

#include "automation/lock_count.h"
#include "in_process_server.h"
#include "dbus/dbus_errors.h"
#include "dbus/dbus_proxies.h"
#include "support/wait_until.h"

namespace quor::testing {
namespace {

using dbus::BusChoice;
using dbus::DBusSettings;
using dbus::ManagerProxy;
using dbus::ProxyPath;
using dbus::RomProxy;
using dbus::ServerConnection;
using dbus::ServerMode;

// Runs the server inside the test process against a private bus daemon and calls it as a client
// would, by name through the daemon. The constructor sets up the emulated drive, then starts the
// server on the daemon's address, and each Connect opens one more client connection there. Server
// and test share a process, so ModuleLockCount reads the server's own count, and the last test
// uses it to see a departed client's reference go.
class BusTest : public ::testing::Test {
 protected:
  BusTest() : disc_({.audioTracks = 2, .trackFrames = 300}) {
    process_ = UseEmulatedDrive(disc_);
    // Without a daemon server_ stays null, so SetUp has to test Running before it touches server_.
    if (!bus_.Running()) return;
    settings_.bus = BusChoice{BusChoice::Kind::kAddress, bus_.Address()};
    settings_.busRequired = true;
    server_ = std::make_unique<InProcessServer>(ServerMode::kLocalServer, settings_);
  }

  void SetUp() override {
    if (!bus_.Running()) GTEST_SKIP() << "dbus-daemon could not be started";
    ASSERT_EQ(server_->Error(), "");
  }

  std::shared_ptr<ServerConnection> Connect() {
    std::string error;
    auto connection = ServerConnection::ToBus(settings_.bus, &error);
    EXPECT_TRUE(connection) << error;
    return connection;
  }

  // Members are destroyed in reverse order: the server stops first, while its bus, drive and disc
  // still exist.
  EmulatedDisc disc_;
  std::unique_ptr<EmulatedDriveProcess> process_;
  PrivateBus bus_;
  DBusSettings settings_;
  std::unique_ptr<InProcessServer> server_;
};

TEST_F(BusTest, ClientsReachTheServerByItsName) {
  auto connection = Connect();
  ComPtr<ICD_Manager> manager;
  ASSERT_EQ(ManagerProxy::Create(connection, &manager), S_OK);
  ASSERT_EQ(manager->InitManager(), S_OK);
  ComPtr<ICD_Rom> rom;
  ASSERT_EQ(manager->GetCDRomDeviceAt(0, rom.Put()), S_OK);
  ASSERT_TRUE(rom);
  Variant data, info;
  ASSERT_EQ(rom->Read(0, 26, 0, &data, &info), S_OK);
  ASSERT_EQ(data.Array().Count(0), 26u * 2352);
  EXPECT_EQ(std::memcmp(data.Array().Bytes().data(), disc_.Image().Frame(0).data(), 2352), 0);
}

TEST_F(BusTest, ASecondServerCannotTakeTheName) {
  // The fixture's server holds the name already, and busRequired turns the failed claim into an
  // error.
  InProcessServer second(ServerMode::kLocalServer, settings_);
  EXPECT_NE(second.Error().find("owned already"), std::string::npos) << second.Error();
}

TEST_F(BusTest, AClientLeavingTheBusDropsItsReferences) {
  auto observer = Connect();
  const std::int32_t before = ModuleLockCount();
  std::string path;
  {
    // A client that takes a reference and is gone without a Release, as a
    // crashed one would be: the connection simply closes.
    auto client = Connect();
    HRESULT status = -1;
    ASSERT_EQ(client->CreateInstance(false, &path, &status), S_OK);
    ASSERT_EQ(status, S_OK);
    EXPECT_EQ(ModuleLockCount(), before + 1);
  }
  // The daemon's signal reaches the server some time after the close, so the count is polled.
  EXPECT_TRUE(WaitUntil([&] { return ModuleLockCount() == before; }, std::chrono::seconds(2)));
  EXPECT_EQ(RawCall(observer->Bus(), dbus::kBusName, path.c_str(), "quorSPTIService.ICD_Rom", "GetVendor"),
            dbus::kDBusErrorUnknownObject);
}

}  // namespace
}  // namespace quor::testing
