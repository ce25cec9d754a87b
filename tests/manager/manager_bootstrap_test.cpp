// The server-address fetch as the first InitManager runs it.
#include <gtest/gtest.h>

#include <string>

#include "cddb/server_bootstrap.h"
#include "manager_fixture.h"
#include "support/test_devices.h"

namespace quor::testing {
namespace {

// Checks which server host, port and path are in force after InitManager has fetched an address
// from the loopback server. Each test queues a fetch reply or makes the fetch fail, runs
// InitManager, then looks at a later query, since the settings show only in what is sent.
// ServerHost makes that query through a proxy of its own, so host names that do not exist can be
// observed without being resolved.
class ManagerBootstrap : public ManagerTest {
 protected:
  ManagerBootstrap() {
    TestDevices::Install();  // no drives
    process.Settings().bootstrapHost = "127.0.0.1";
    process.Settings().defaultCddbHost = "fallback.cddb.test";
  }
  ~ManagerBootstrap() override { TestDevices::Uninstall(); }

  // The server host as the next exchange uses it: the proxy variant names it
  // in its request line.
  std::string ServerHost() {
    CddbServer proxy;
    Set(kUseProxy, "", 1);
    Set(kProxyHost, "127.0.0.1");
    Set(kProxyPort, "", proxy.Port());
    auto drive = FakeDrive::Make('D');
    drive->SetTracks(kTwoTracks);
    // The status is ignored and no answer is queued: only the request line the proxy receives
    // matters.
    Query(drive.Get());
    // Turned off again so that later queries of the test go straight to the server; the proxy's
    // host and port stay set.
    Set(kUseProxy, "", 0);
    const std::string request = proxy.LastRequest();
    // The proxy's target is the absolute URL: the host, then the port.
    const std::size_t end = request.find_first_of(":/", 12);
    if (!request.starts_with("POST http://") || end == std::string::npos) return "(no request)";
    return request.substr(12, end - 12);
  }
};

TEST_F(ManagerBootstrap, FetchedHostReplacesOneSetBefore) {
  // Option 7 set before InitManager is also the port of the fetch.
  server.Answer(Reply("<url>http://fetched.cddb.test</url>"));
  Set(kServerHost, "client.cddb.test");
  EXPECT_EQ(manager->InitManager(), S_OK);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(server.LastRequest().starts_with("GET /services/harmovex/freedb_url.xml HTTP/1.0\r\n"));
  EXPECT_EQ(ServerHost(), "fetched.cddb.test");
}

TEST_F(ManagerBootstrap, PortAndPathOfTheFetchedUrlGoToTheirSettings) {
  CddbServer fetched;
  server.Answer(Reply("<url>http://127.0.0.1:" + std::to_string(fetched.Port()) + "/cgi-bin/cddb.cgi</url>"));
  ASSERT_EQ(manager->InitManager(), S_OK);
  // Queued on the second server, since the port in the URL has replaced the one the fixture set.
  fetched.Answer(Reply("202 No match for disc ID 0c01a202.\r\n"));
  auto drive = FakeDrive::Make('D');
  drive->SetTracks(kTwoTracks);
  Query(drive.Get());
  EXPECT_TRUE(fetched.LastRequest().starts_with("POST /cgi-bin/cddb.cgi HTTP/1.0\r\nHost: 127.0.0.1:" +
                                                std::to_string(fetched.Port()) + "\r\n"))
      << fetched.LastRequest();
}

TEST_F(ManagerBootstrap, RefusedUrlGivesTheDefaultHost) {
  // The line end inside the URL makes it unusable. The default host then replaces even the one the
  // client set.
  server.Answer(Reply("<url>http://evil.test\r\nX-Injected: 1</url>"));
  Set(kServerHost, "client.cddb.test");
  ASSERT_EQ(manager->InitManager(), S_OK);
  EXPECT_EQ(ServerHost(), "fallback.cddb.test");
}

TEST_F(ManagerBootstrap, HostSetAfterwardsStays) {
  server.Answer(Reply("<url>http://fetched.cddb.test</url>"));
  manager->InitManager();
  Set(kServerHost, "client.cddb.test");
  EXPECT_EQ(ServerHost(), "client.cddb.test");
}

TEST_F(ManagerBootstrap, RunsOnceAndIgnoresTheProxy) {
  Set(kUseProxy, "", 1);
  Set(kProxyHost, "127.0.0.1");
  // Nothing listens here, so a fetch sent through the proxy would never reach the server and the
  // count below would be 0.
  Set(kProxyPort, "", UnusedLoopbackPort());
  server.Answer(Reply("<url>http://fetched.cddb.test</url>"));
  EXPECT_EQ(manager->InitManager(), S_OK);
  EXPECT_EQ(manager->InitManager(), S_OK);
  // The fetch belongs to the process state, not to one manager: a new manager does not repeat it.
  auto other = CCD_Manager::Create();
  EXPECT_EQ(other->InitManager(), S_OK);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(ManagerBootstrap, FailedFetchStillSucceeds) {
  // The fetch uses this port and cannot connect. ServerHost still works afterwards because its
  // query connects to its own proxy.
  Set(kServerPort, "", UnusedLoopbackPort());
  EXPECT_EQ(manager->InitManager(), S_OK);
  EXPECT_EQ(ServerHost(), "fallback.cddb.test");
}

TEST_F(ManagerBootstrap, UnresolvableBootstrapHostKeepsTheHost) {
  // The empty labels between the dots make this no valid host name. Unlike a failed connection, a
  // name that cannot be resolved leaves the client's host in place.
  process.Settings().bootstrapHost = "no..such..host";
  Set(kServerHost, "client.cddb.test");
  EXPECT_EQ(manager->InitManager(), S_OK);
  EXPECT_EQ(ServerHost(), "client.cddb.test");
}

}  // namespace
}  // namespace quor::testing
