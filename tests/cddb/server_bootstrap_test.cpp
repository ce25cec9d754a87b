#include "cddb/server_bootstrap.h"

#include <gtest/gtest.h>

#include <string>

#include "cddb/http_exchange.h"
#include "support/cddb_server.h"

namespace quor {
namespace {

using namespace std::chrono_literals;
using testing::CddbReply;
using testing::CddbServer;

constexpr const char* kBefore = "host.before";
constexpr const char* kFallback = "fallback.cddb.test";

class ServerBootstrap : public ::testing::Test {
 protected:
  void TearDown() override { SetExchangeTimeLimitsForTesting(ExchangeTimeLimits{}); }

  // Runs the fetch against `server` and gives the host it leaves.
  std::string Run(std::int32_t port) {
    std::string host = kBefore;
    RetrieveCDDBServerAddress(settings, port, host);
    return host;
  }

  CddbServer server;
  platform::Settings settings = [] {
    platform::Settings loopback;
    loopback.bootstrapHost = "127.0.0.1";
    loopback.defaultCddbHost = kFallback;
    return loopback;
  }();
};

TEST_F(ServerBootstrap, SendsItsFixedRequest) {
  server.Answer(CddbReply::Http(200, "<url>http://a</url>"));
  Run(server.Port());
  EXPECT_EQ(server.LastRequest(),
            "GET http://127.0.0.1/services/harmovex/freedb_url.xml HTTP/1.0\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nUser-Agent: quorSPTI\r\n"
            "Content-Length: 2\r\n\r\n\r\n");
}

struct OutcomeCase {
  const char* name;
  CddbReply reply;
  std::string host;  // what the fetch leaves
};

class BootstrapOutcomes : public ServerBootstrap, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(BootstrapOutcomes, LeaveTheHostTheTableSays) {
  server.Answer(GetParam().reply);
  EXPECT_EQ(Run(server.Port()), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BootstrapOutcomes,
    ::testing::Values(
        OutcomeCase{"Host", CddbReply::Http(200, "<x><url>http://cddb.example.org</url></x>\n"), "cddb.example.org"},
        OutcomeCase{"PortAndPathStayAttached", CddbReply::Http(200, "<url>http://c.example:8880/~cddb/cddb.cgi</url>"),
                    "c.example:8880/~cddb/cddb.cgi"},
        OutcomeCase{"HttpsKeepsASlash", CddbReply::Http(200, "<url>https://c.example</url>"), "/c.example"},
        OutcomeCase{"TrailingBlanksKept", CddbReply::Http(200, "<url>http://c.example \r\n</url>"), "c.example \r\n"},
        OutcomeCase{"LineBreakAfterStartTag", CddbReply::Http(200, "<url>\nhttp://c.example</url>"), "/c.example"},
        OutcomeCase{"InPieces", CddbReply().SendInPieces(testing::HttpReplyText(200, "<url>http://c.example</url>"), 3, 1ms),
                    "c.example"},
        OutcomeCase{"NoTags", CddbReply::Http(200, "nothing here"), kBefore},
        OutcomeCase{"NoEndTag", CddbReply::Http(200, "<url>http://c.example"), kBefore},
        OutcomeCase{"NothingAfterTheScheme", CddbReply::Http(200, "<url>http://</url>"), kBefore},
        OutcomeCase{"EndTagFirst", CddbReply::Http(200, "</url><url>http://c.example"), kBefore},
        OutcomeCase{"TagsOnlyInTheHeader", CddbReply::Of("HTTP/1.0 200 OK\r\nX: <url>http://h</url>\r\n\r\nbody"), kBefore},
        OutcomeCase{"EmptyBody", CddbReply::Http(200, ""), kBefore},
        OutcomeCase{"Found302", CddbReply::Of("HTTP/1.0 302 Found\r\nLocation: http://x/\r\n\r\n<url>http://c</url>"),
                    kBefore},
        OutcomeCase{"NotFound404", CddbReply::Http(404, "<url>http://c.example</url>"), kFallback},
        OutcomeCase{"NoStatusLine", CddbReply::Of("<url>http://c.example</url>"), kFallback},
        OutcomeCase{"ClosedWithoutReply", CddbReply::Nothing(), kFallback}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ServerBootstrap, RefusedConnectionFallsBack) { EXPECT_EQ(Run(testing::UnusedLoopbackPort()), kFallback); }

TEST_F(ServerBootstrap, UnresolvableHostChangesNothing) {
  settings.bootstrapHost = "no..such..host";
  EXPECT_EQ(Run(server.Port()), kBefore);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ServerBootstrap, SilentHostEndsLikeNoReply) {
  SetExchangeTimeLimitsForTesting({.silence = 200ms, .whole = 10s});
  server.Answer(CddbReply().KeepOpen());
  EXPECT_EQ(Run(server.Port()), kFallback);
}

TEST_F(ServerBootstrap, PortUsesItsLowSixteenBits) {
  server.Answer(CddbReply::Http(200, "<url>http://c.example</url>"));
  EXPECT_EQ(Run(65536 + server.Port()), "c.example");
}

TEST(ServerBootstrapNames, BuiltInUnlessTheSettingsHoldThem) {
  const platform::Settings unset;
  EXPECT_EQ(BootstrapHost(unset), "gnudb.gnudb.org");
  EXPECT_EQ(DefaultCDDBHost(unset), "gnudb.gnudb.org");
  platform::Settings set;
  set.bootstrapHost = "";
  set.defaultCddbHost = "d.test";
  EXPECT_EQ(BootstrapHost(set), "");
  EXPECT_EQ(DefaultCDDBHost(set), "d.test");
}

}  // namespace
}  // namespace quor
