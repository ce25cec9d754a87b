// The CDDB options as they reach the wire: each is observed in the request
// of the next query.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cddb/server_bootstrap.h"
#include "manager_fixture.h"

namespace quor::testing {
namespace {

// Sets options through SetCDDBOption and checks them in the bytes of the next request, since what
// a server or proxy receives is what counts. QueryRequest sends one query for the two-track disc
// and returns the request, or a fixed text if none arrived; the tests compare it whole or by its
// start or end. Refused values are checked the same way: the call fails and the following request
// still carries the earlier setting.
constexpr const char* kHeaders = "Content-Type: application/x-www-form-urlencoded\r\nUser-Agent: quorSPTI\r\n";
constexpr const char* kQueryStart = "cmd=cddb+query+0c01a202+2+150+14280+420&hello=";

class Settings : public ManagerTest {
 protected:
  // Sends a query for the worked example and gives the request as received.
  std::string QueryRequest(CddbServer& at) {
    at.Answer(Reply("202 No match\r\n"));
    // Compared with the count after the query, so that an older request is not taken for a new one
    // when nothing arrives.
    const std::size_t before = at.Requests().size();
    // Handed straight to the query and never put in the device list, so repeated calls leave
    // nothing behind there.
    auto drive = FakeDrive::Make('D');
    drive->SetTracks(kTwoTracks);
    // Holds even when the server cannot be reached, which the empty-host test relies on.
    EXPECT_EQ(Query(drive.Get()), S_OK);
    const auto requests = at.Requests();
    return requests.size() > before ? requests.back() : std::string("(nothing sent)");
  }
  std::string QueryRequest() { return QueryRequest(server); }
  std::string QueryBody() { return RequestBody(QueryRequest()); }
};

TEST_F(Settings, DefaultsOfANewManager) {
  // Replaces the fixture's manager, whose e-mail address was already set, so that the default
  // address is seen.
  manager = CCD_Manager::Create();  // nothing set
  Set(kServerHost, "127.0.0.1");    // the default host is empty, the default port 80
  Set(kServerPort, "", server.Port());
  std::string email = DefaultUserEmail();
  // Enough to turn the address into two hello words, because the default consists of characters
  // that need no encoding; the next test checks that.
  std::replace(email.begin(), email.end(), '@', '+');
  const std::string body = std::string(kQueryStart) + email + "+Harmovex+v7.4&proto=6";
  // The length counts two bytes more than the body, for the line end sent after it.
  EXPECT_EQ(QueryRequest(), "POST /~cddb/cddb.cgi HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                                "\r\n" + kHeaders + "Content-Length: " + std::to_string(body.size() + 2) + "\r\n\r\n" + body + "\r\n");
}

TEST(DefaultUserEmail, IsAUserAtAHost) {
  const std::string email = DefaultUserEmail();
  const auto at = email.find('@');
  // Has to stop the test: without an @ the position plus 1 would wrap to 0 and the second check
  // would look at the whole text.
  ASSERT_NE(at, std::string::npos) << email;
  const auto safe = [](std::string_view part) {
    return !part.empty() &&
           part.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
               std::string_view::npos;
  };
  // Since @ is not in the permitted set, a second one in the host part would fail as well.
  EXPECT_TRUE(safe(std::string_view(email).substr(0, at))) << email;
  EXPECT_TRUE(safe(std::string_view(email).substr(at + 1))) << email;
}

TEST_F(Settings, HelloValuesGoOutAsFourEncodedWords) {
  // The last space splits name from version, and the spaces left in the name each become an
  // underscore, so two in a row give two.
  Set(kClientName, "My  Ripper 2");
  // The last @ splits user from host; the leading one stays with the user and is encoded as %40.
  Set(kUserEmail, "@lead@host");
  EXPECT_EQ(QueryBody(), std::string(kQueryStart) + "%40lead+host+My__Ripper+2&proto=6");
  Set(kUserEmail, "me+cd&x@my.host");
  Set(kClientName, "Ripper");
  EXPECT_EQ(QueryBody(), std::string(kQueryStart) + "me%2Bcd%26x+my.host+Ripper+unknown&proto=6");
  // Without an @ the whole text is the user, and localhost fills the host's place.
  Set(kUserEmail, "someone");
  EXPECT_EQ(QueryBody(), std::string(kQueryStart) + "someone+localhost+Ripper+unknown&proto=6");
}

TEST_F(Settings, HelloValuesGoOutInUtf8) {
  // Two- and three-byte characters: the o with diaeresis is C3 B6, the euro sign E2 82 AC and the
  // arrow E2 86 92, each byte encoded on its own.
  Set(kClientName, "Bj\u00f6rk\u20ac\u2192 1");
  const std::string body = QueryBody();
  EXPECT_TRUE(body.ends_with("+Bj%C3%B6rk%E2%82%AC%E2%86%92+1&proto=6")) << body;
}

TEST_F(Settings, HelloValuesWithoutAllFourWordsAreRefused) {
  // Each value leaves one of the hello's words empty: "@host" has no user, "me@" no host, and
  // blanks alone count as nothing.
  for (const auto& [option, bad] : std::vector<std::pair<std::int32_t, const char*>>{{kUserEmail, ""},
                                                                                     {kUserEmail, "  "},
                                                                                     {kUserEmail, "@host"},
                                                                                     {kUserEmail, "me@"},
                                                                                     {kClientName, ""},
                                                                                     {kClientName, " "}}) {
    EXPECT_EQ(manager->SetCDDBOption(option, BString::FromUtf8(bad), 0), kStatusFailed) << option << " '" << bad << "'";
  }
  EXPECT_EQ(manager->SetCDDBOption(kClientName, BString::Null(), 0), kStatusFailed);
  // The address set by the fixture and the default client name are still in use after the seven
  // refusals.
  EXPECT_EQ(QueryBody(), std::string(kQueryStart) + "me+my.host+Harmovex+v7.4&proto=6");
}

TEST_F(Settings, CgiPathWithoutItsSlashGetsOne) {
  Set(kCgiPath, "cgi-bin/cddb");
  EXPECT_TRUE(QueryRequest().starts_with("POST /cgi-bin/cddb HTTP/1.0\r\n"));
}

TEST_F(Settings, UsePostFalseSendsTheGetLine) {
  Set(kUsePost, "", 0);
  // The command moves into the request line, and the content headers go with the body they
  // described.
  EXPECT_EQ(QueryRequest(), "GET /~cddb/cddb.cgi?" + std::string(kQueryStart) +
                                "me+my.host+Harmovex+v7.4&proto=6 HTTP/1.0\r\nHost: 127.0.0.1:" +
                                std::to_string(server.Port()) + "\r\nUser-Agent: quorSPTI\r\n\r\n");
  // Any value but 0 means POST, negative ones included.
  Set(kUsePost, "", -3);
  EXPECT_TRUE(QueryRequest().starts_with("POST "));
}

TEST_F(Settings, AnyNonZeroUseProxySendsThroughTheProxy) {
  CddbServer proxy;
  Set(kProxyHost, "127.0.0.1");
  Set(kProxyPort, "", 65536 + proxy.Port());  // low 16 bits
  for (const std::int32_t value : {5, -1, 1}) {
    Set(kUseProxy, "", value);
    EXPECT_TRUE(QueryRequest(proxy).starts_with("POST http://127.0.0.1:" + std::to_string(server.Port()) +
                                                "/~cddb/cddb.cgi HTTP/1.0\r\n"))
        << value;
  }
  Set(kUseProxy, "", 0);
  EXPECT_TRUE(QueryRequest(server).starts_with("POST "));
  // One request for each of the three non-zero values; the last query went directly to the server.
  EXPECT_EQ(proxy.Requests().size(), 3u);
}

TEST_F(Settings, ServerPortUsesItsLowSixteenBits) {
  // 65536 is the 17th bit, so cutting to 16 bits gives the real port back: 65536 + 50000 = 115536
  // becomes 50000.
  Set(kServerPort, "", 65536 + server.Port());
  EXPECT_TRUE(QueryRequest().starts_with("POST "));
}

TEST_F(Settings, EmptyOrNullServerHost) {
  CddbServer proxy;
  Set(kProxyHost, "127.0.0.1");
  Set(kProxyPort, "", proxy.Port());
  for (const BString& host : {BString::Empty(), BString::Null()}) {
    // A working host first, so that nothing being sent shows that the empty or null one replaced
    // it.
    Set(kServerHost, "127.0.0.1");
    EXPECT_EQ(manager->SetCDDBOption(kServerHost, host, 0), S_OK);
    // The previous round left the proxy on, and this half needs the direct connection.
    Set(kUseProxy, "", 0);
    EXPECT_EQ(QueryRequest(), "(nothing sent)");  // the empty name is looked up and not found
    // With the proxy, only the proxy's own name is looked up, so the request goes out with an
    // empty host before the port.
    Set(kUseProxy, "", 1);
    EXPECT_TRUE(QueryRequest(proxy).starts_with("POST http://:" + std::to_string(server.Port()) +
                                                "/~cddb/cddb.cgi HTTP/1.0\r\n"));
  }
}

TEST_F(Settings, OtherOptionNumbersChangeNothing) {
  const std::string baseline = QueryRequest();
  for (const std::int32_t option : std::initializer_list<std::int32_t>{kUnused, 10, -1, 1000}) {
    // Text with 0, then no text with 1, so neither the string nor the number may have an effect.
    EXPECT_EQ(Set(option, "x@y z", 0), S_OK);
    EXPECT_EQ(Set(option, "", 1), S_OK);
  }
  EXPECT_EQ(QueryRequest(), baseline);
}

TEST_F(Settings, ServerListIsAlwaysEmpty) {
  std::int32_t count = -1;
  EXPECT_EQ(manager->GetNumCDDBServers(&count), S_OK);
  EXPECT_EQ(count, 0);
  for (const std::int32_t index : {0, 1, -1}) {
    CDDB_Site site;
    // The failing call must clear the record, not just leave it.
    site.m_Server = BString::FromUtf8("stale");
    EXPECT_EQ(manager->GetCDDBServerAt(index, &site), kStatusFailed);
    EXPECT_EQ(site, CDDB_Site{});
  }
}

}  // namespace
TEST_F(Settings, StringsWithControlCharactersAreRefusedAndChangeNothing) {
  // Set after the fixture's address, so the final check shows that this value survived the refused
  // ones. That the query arrives at all also shows that the server host is unchanged.
  Set(kUserEmail, "me@home");
  for (const std::int32_t option : {kServerHost, kProxyHost, kClientName, kUserEmail, kCgiPath}) {
    for (const char* bad : {"x\r\nHost: elsewhere", "x\ny", "tab\there"}) {
      EXPECT_EQ(manager->SetCDDBOption(option, BString::FromUtf8(bad), 0), 1) << option << " " << bad;
    }
  }
  EXPECT_TRUE(QueryBody().ends_with("&hello=me+home+Harmovex+v7.4&proto=6")) << QueryBody();
}

}  // namespace quor::testing
