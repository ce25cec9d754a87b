#pragma once
// A fresh manager whose CDDB server is a loopback fixture, with fake drives
// put straight into the device list.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cddb/http_exchange.h"
#include "cddb/replies.h"
#include "manager/cd_manager.h"
#include "manager/process_state.h"
#include "support/cddb_hosts.h"
#include "support/cddb_server.h"
#include "support/fake_drive.h"

namespace quor::testing {

// Option numbers of SetCDDBOption.
enum : std::int32_t {
  kServerHost = 0,
  kProxyHost = 1,
  kUseProxy = 2,
  kClientName = 3,
  kUserEmail = 4,
  kProxyPort = 5,
  kCgiPath = 6,
  kServerPort = 7,
  kUnused = 8,
  kUsePost = 9,
};

// The two tracks of the worked example: 00:02:00 and 03:10:30, lead-out 07:00:00.
inline const std::vector<TrackStart> kTwoTracks = {{0, 2, 0}, {3, 10, 30}, {7, 0, 0}};
inline constexpr std::uint32_t kTwoTracksId = 0x0c01a202;

inline constexpr const char* kMatchLine = "200 rock 0c01a202 Some Artist / Some Title\r\n";
inline constexpr const char* kEntry = "DTITLE=A / B\r\nTTITLE0=One\r\nTTITLE1=Two\r\n.\r\n";
inline const std::string kEntryReply =
    std::string("210 rock 0c01a202 CD database entry follows (until terminating `.')\r\n") + kEntry;
inline const std::string kThreeMatches =
    "211 Found inexact matches, list follows (until terminating `.')\r\n"
    "rock 0c01a202 A / One\r\njazz 0c01a203 B / Two\r\nmisc 0c01a204 C / Three\r\n.\r\n";

class ManagerTest : public ::testing::Test {
 protected:
  // In the constructor, so that the drives a derived fixture adds as its
  // members land in the emptied list.
  ManagerTest() {
    ResetManagerStateForTesting();
    QueryItemList().clear();
    manager = CCD_Manager::Create();
    Set(kServerHost, "127.0.0.1");
    Set(kServerPort, "", server.Port());
    Set(kUserEmail, "me@my.host");
  }
  ~ManagerTest() override {
    manager.Reset();
    ResetManagerStateForTesting();
    QueryItemList().clear();
    SetExchangeTimeLimitsForTesting(ExchangeTimeLimits{});
  }

  HRESULT Set(std::int32_t option, std::string_view text, std::int32_t value = 0) {
    return manager->SetCDDBOption(option, BString::FromUtf8(text), value);
  }

  ComPtr<FakeDrive> AddDrive(char letter, const std::vector<TrackStart>& tracks = kTwoTracks) {
    ComPtr<FakeDrive> drive = FakeDrive::Make(letter);
    drive->SetTracks(tracks);
    DeviceList().push_back(ComPtr<ICD_Rom>(drive.Get()));
    return drive;
  }

  HRESULT Query(ICD_Rom* drive) { return manager->CDDBQuery(&drive); }

  std::int32_t Count() {
    std::int32_t count = -1;
    EXPECT_EQ(manager->GetNumCDDBQueryItems(&count), S_OK);
    return count;
  }

  // The HTTP reply around a CDDB reply text.
  static CddbReply Reply(std::string_view cddbText) { return CddbReply::Http(200, cddbText); }

  // Each test runs on a process state of its own (no drives found yet, no
  // query results), with both built-in CDDB host names empty so that no
  // start-up fetch leaves this machine; a test points them at its server.
  ProcessState process{CddbHostsAt("")};
  ProcessState::InForce inForce{process};
  CddbServer server;
  ComPtr<ICD_Manager> manager;
};

}  // namespace quor::testing
