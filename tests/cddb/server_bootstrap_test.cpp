#include "cddb/server_bootstrap.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "cddb/http_exchange.h"
#include "support/cddb_server.h"

namespace quor {
namespace {

using namespace std::chrono_literals;
using testing::CddbReply;
using testing::CddbServer;

// These two differ from each other and from every host in the scripted replies, so a test can tell
// "nothing changed" from "fell back" by the host alone.
constexpr const char* kBefore = "host.before";
constexpr const char* kFallback = "fallback.cddb.test";

constexpr const char* kPathBefore = "/~cddb/cddb.cgi";

// The server settings a fetch leaves; the port is the one it ran on unless
// the document named another.
struct Server {
  std::string host;
  std::int32_t port;
  std::string path = kPathBefore;
  bool operator==(const Server&) const = default;
};

// gtest prints a failed comparison through this operator. It is found by argument-dependent
// lookup, so it has to stay in the namespace of Server.
std::ostream& operator<<(std::ostream& out, const Server& server) {
  return out << server.host << " port " << server.port << " path " << server.path;
}

class ServerBootstrap : public ::testing::Test {
 protected:
  // The limits are set by a free function and outlive the fixture object. Without this reset the
  // 200 ms silence limit of one test would apply to those that run after it.
  void TearDown() override { SetExchangeTimeLimitsForTesting(ExchangeTimeLimits{}); }

  // Runs the fetch against `server` and gives the settings it leaves.
  Server Run(std::int32_t port) {
    // The port is both input and output: the fetch connects to it, and it stays in the result
    // unless the URL names another.
    Server result{kBefore, port};
    RetrieveCDDBServerAddress(settings, {result.host, result.port, result.path});
    return result;
  }
  std::string RunForHost(std::int32_t port) { return Run(port).host; }

  CddbServer server;
  // gtest builds a new fixture object for each test, so a test may change these settings, as
  // UnresolvableHostChangesNothing does, without affecting others.
  platform::Settings settings = [] {
    platform::Settings loopback;
    loopback.bootstrapHost = "127.0.0.1";
    loopback.defaultCddbHost = kFallback;
    return loopback;
  }();
};

TEST_F(ServerBootstrap, SendsAnOriginFormGetWithItsHost) {
  server.Answer(CddbReply::Http(200, "<url>http://a</url>"));
  Run(server.Port());
  EXPECT_EQ(server.LastRequest(), "GET /services/harmovex/freedb_url.xml HTTP/1.0\r\nHost: 127.0.0.1:" +
                                      std::to_string(server.Port()) + "\r\nUser-Agent: quorSPTI\r\n\r\n");
  // 65536 + 80 has 80 as its low sixteen bits. That is HTTP's default port, so the Host line
  // carries no port here, while the loopback port above is written out.
  EXPECT_EQ(BuildServerAddressRequest("b.example", 65536 + 80),
            "GET /services/harmovex/freedb_url.xml HTTP/1.0\r\nHost: b.example\r\nUser-Agent: quorSPTI\r\n\r\n");
}

// The name becomes part of the gtest test name, so it must be unique in the table and hold only
// letters and digits.
struct OutcomeCase {
  const char* name;
  CddbReply reply;
  std::string host;  // what the fetch leaves
};

class BootstrapOutcomes : public ServerBootstrap, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(BootstrapOutcomes, LeaveTheHostTheTableSays) {
  server.Answer(GetParam().reply);
  EXPECT_EQ(RunForHost(server.Port()), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BootstrapOutcomes,
    ::testing::Values(
        OutcomeCase{"Host", CddbReply::Http(200, "<x><url>http://cddb.example.org</url></x>\n"), "cddb.example.org"},
        OutcomeCase{"BlanksAroundTrimmed", CddbReply::Http(200, "<url>\n  http://c.example \r\n</url>"), "c.example"},
        OutcomeCase{"InPieces",
                    CddbReply().SendInPieces(testing::HttpReplyText(200, "<url>http://c.example</url>"), 3, 1ms),
                    "c.example"},
        OutcomeCase{"NoTags", CddbReply::Http(200, "nothing here"), kBefore},
        OutcomeCase{"NoEndTag", CddbReply::Http(200, "<url>http://c.example"), kBefore},
        OutcomeCase{"NothingAfterTheScheme", CddbReply::Http(200, "<url>http://</url>"), kBefore},
        OutcomeCase{"EmptyElement", CddbReply::Http(200, "<url> </url>"), kBefore},
        OutcomeCase{"EndTagFirst", CddbReply::Http(200, "</url><url>http://c.example"), kBefore},
        OutcomeCase{"TagsOnlyInTheHeader", CddbReply::Of("HTTP/1.0 200 OK\r\nX: <url>http://h</url>\r\n\r\nbody"),
                    kBefore},
        OutcomeCase{"EmptyBody", CddbReply::Http(200, ""), kBefore},
        OutcomeCase{"Found302", CddbReply::Of("HTTP/1.0 302 Found\r\nLocation: http://x/\r\n\r\n<url>http://c</url>"),
                    kBefore},
        OutcomeCase{"NotFound404", CddbReply::Http(404, "<url>http://c.example</url>"), kFallback},
        OutcomeCase{"NoStatusLine", CddbReply::Of("<url>http://c.example</url>"), kFallback},
        OutcomeCase{"StatusLineWithoutACode", CddbReply::Of("HTTP/1.0 abc\r\n\r\n<url>http://c.example</url>"),
                    kFallback},
        OutcomeCase{"ClosedWithoutReply", CddbReply::Nothing(), kFallback},
        // A URL that would go out as it stands in the request and Host lines
        // of every exchange is refused, and the public server is used.
        OutcomeCase{"LineEndInTheHost", CddbReply::Http(200, "<url>http://h.example\r\nX-Injected: 1</url>"),
                    kFallback},
        OutcomeCase{"LineEndInThePath", CddbReply::Http(200, "<url>http://h.example/cgi\r\n\r\nGET /</url>"),
                    kFallback},
        OutcomeCase{"ControlCharacter", CddbReply::Http(200, "<url>http://h\x01.example</url>"), kFallback},
        OutcomeCase{"Https", CddbReply::Http(200, "<url>https://c.example</url>"), kFallback},
        OutcomeCase{"NoScheme", CddbReply::Http(200, "<url>c.example</url>"), kFallback},
        OutcomeCase{"UserPart", CddbReply::Http(200, "<url>http://me@c.example/</url>"), kFallback},
        OutcomeCase{"SpaceInThePath", CddbReply::Http(200, "<url>http://c.example/a b</url>"), kFallback},
        OutcomeCase{"PortOutOfRange", CddbReply::Http(200, "<url>http://c.example:65536/</url>"), kFallback},
        OutcomeCase{"PortNotANumber", CddbReply::Http(200, "<url>http://c.example:80x/</url>"), kFallback}),
    [](const auto& param) { return std::string(param.param.name); });

// An empty port or path means the URL names none, and the test then expects the value the fetch
// started with.
struct UrlCase {
  const char* name;
  std::string url;
  std::string host;
  std::optional<std::int32_t> port;
  std::optional<std::string> path;
};

class ServerUrls : public ServerBootstrap, public ::testing::WithParamInterface<UrlCase> {};

// Each part of the URL lands in its own setting; a part the URL leaves out
// keeps the setting as it was.
TEST_P(ServerUrls, SplitIntoTheServerSettings) {
  const UrlCase& url = GetParam();
  server.Answer(CddbReply::Http(200, "<site><url>" + url.url + "</url></site>"));
  const std::int32_t port = server.Port();
  // The extra parentheses keep the macro from splitting the braced initialiser at its commas.
  EXPECT_EQ(Run(port), (Server{url.host, url.port.value_or(port), url.path.value_or(kPathBefore)}));
}

// The scheme matches in any case while the host keeps its capitals, and an IPv6 address loses its
// brackets: "[::1]:8080" gives host "::1" and port 8080. A lone "/" or an empty port after the
// colon leaves that setting alone.
INSTANTIATE_TEST_SUITE_P(
    Urls, ServerUrls,
    ::testing::Values(UrlCase{"HostAlone", "http://c.example", "c.example", {}, {}},
                      UrlCase{"RootPathIsNoPath", "http://c.example/", "c.example", {}, {}},
                      UrlCase{"PortAndPath", "http://c.example:8080/~cddb/cddb.cgi", "c.example", 8080,
                              "/~cddb/cddb.cgi"},
                      UrlCase{"PathOnly", "http://c.example/cgi-bin/cddb.cgi", "c.example", {}, "/cgi-bin/cddb.cgi"},
                      UrlCase{"PortOnly", "http://c.example:8880", "c.example", 8880, {}},
                      UrlCase{"EmptyPortIsTheSchemes", "http://c.example:/x", "c.example", {}, "/x"},
                      UrlCase{"SchemeInCapitals", "HTTP://C.example", "C.example", {}, {}},
                      UrlCase{"Ipv6Address", "http://[::1]:8080/cddb", "::1", 8080, "/cddb"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ServerBootstrap, RefusedConnectionFallsBack) { EXPECT_EQ(RunForHost(testing::UnusedLoopbackPort()), kFallback); }

TEST_F(ServerBootstrap, UnresolvableHostChangesNothing) {
  // The empty labels between the dots make this an invalid DNS name, so the fetch ends before any
  // connection. Unlike a refused connection, that does not bring in the fallback.
  settings.bootstrapHost = "no..such..host";
  EXPECT_EQ(RunForHost(server.Port()), kBefore);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ServerBootstrap, SilentHostEndsLikeNoReply) {
  // The whole-exchange limit is far above the silence limit, so it is the 200 ms of silence that
  // ends this fetch.
  SetExchangeTimeLimitsForTesting({.silence = 200ms, .whole = 10s});
  server.Answer(CddbReply().KeepOpen());
  EXPECT_EQ(RunForHost(server.Port()), kFallback);
}

TEST_F(ServerBootstrap, PortUsesItsLowSixteenBits) {
  server.Answer(CddbReply::Http(200, "<url>http://c.example</url>"));
  // With a server on port 5000, say, the fetch gets 70536, whose low sixteen bits are 5000 again,
  // so it still reaches the server.
  EXPECT_EQ(RunForHost(65536 + server.Port()), "c.example");
}

TEST(ServerBootstrapNames, BuiltInUnlessTheSettingsHoldThem) {
  const platform::Settings unset;
  EXPECT_EQ(BootstrapHost(unset), "gnudb.gnudb.org");
  EXPECT_EQ(DefaultCDDBHost(unset), "gnudb.gnudb.org");
  platform::Settings set;
  // An empty string that was set counts as a value and is returned as it is; the built-in name
  // stands in only for a setting that was never set.
  set.bootstrapHost = "";
  set.defaultCddbHost = "d.test";
  EXPECT_EQ(BootstrapHost(set), "");
  EXPECT_EQ(DefaultCDDBHost(set), "d.test");
}

}  // namespace
}  // namespace quor
