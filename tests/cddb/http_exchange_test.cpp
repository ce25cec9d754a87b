/*
 * Runs the HTTP exchange functions against a scripted server on loopback and checks both the bytes
 * they send and the text they hand back. A test builds its settings with To, scripts an answer
 * where it needs one, and calls Exchange, which takes the direct or the proxy route. The script
 * has to be in place before that call, because the call does not return until the exchange is
 * over. Afterwards the test reads the request the server recorded, or compares the reply. The time
 * limits live outside the fixture and are put back after each test.
 */
#include "cddb/http_exchange.h"

#include <gtest/gtest.h>

#include <string>

#include "support/cddb_server.h"
#include "support/param_names.h"

namespace quor {
namespace {

using namespace std::chrono_literals;
using testing::CddbReply;
using testing::CddbServer;

// The header lines of a POST after its Host line.
constexpr const char* kPostHeaders = "Content-Type: application/x-www-form-urlencoded\r\nUser-Agent: quorSPTI\r\n";

// Settings that reach `server` directly (and through the proxy as well).
ExchangeSettings To(const CddbServer& server) {
  ExchangeSettings settings;
  settings.m_ServerHost = "127.0.0.1";
  settings.m_ServerPort = server.Port();
  // The proxy pair names the same server, so a test can change the server pair to a name that does
  // not resolve and a request through the proxy still arrives here.
  settings.m_ProxyHost = "127.0.0.1";
  settings.m_ProxyPort = server.Port();
  settings.m_CgiPath = "/~cddb/cddb.cgi";
  settings.m_UsePost = true;
  return settings;
}

// Repeats the alphabet, so a lost, doubled or swapped block shows up unless its length is a
// multiple of 26. A lost block of 128 bytes, for example, shifts the letters after it by 128 % 26
// = 24 places.
std::string Pattern(std::size_t size) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('A' + i % 26);
  return text;
}

class HttpExchangeTest : public ::testing::Test {
 protected:
  // The limits outlast the fixture object. Without this reset a 200 ms silence limit would carry
  // over into the next test of the same process.
  void TearDown() override { SetExchangeTimeLimitsForTesting(ExchangeTimeLimits{}); }

  std::string Exchange(const ExchangeSettings& settings, std::string_view command, bool viaProxy = false) {
    // The marker tells two outcomes apart: an exchange that gives up before it touches the reply
    // leaves "left over", while one that clears the reply and then receives nothing leaves an
    // empty string.
    std::string reply = "left over";
    if (viaProxy) {
      SendCDDBRequestViaProxy(settings, command, reply);
    } else {
      SendCDDBRequest(settings, command, reply);
    }
    return reply;
  }

  // GoogleTest builds a new fixture for each test, so the request list starts empty and the counts
  // of 0 and 1 below refer to one test alone.
  CddbServer server;
};

// The length covers the CRLF sent after the command: 40 characters and 2 for the line end give 42.
// The reply is compared with its header still in front, since the exchange does not strip it.
TEST_F(HttpExchangeTest, PostCountsTheCommandAndItsLineEnd) {
  const std::string command(40, 'c');
  server.Answer(CddbReply::Http(200, "ok"));
  EXPECT_EQ(Exchange(To(server), command), "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n\r\nok");

  const std::string expected = "POST /~cddb/cddb.cgi HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                               "\r\n" + kPostHeaders + "Content-Length: 42\r\n\r\n" + command + "\r\n";
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.LastRequest(), expected);
  const std::string& request = server.LastRequest();
  // Counts the bytes that really followed the blank line (the 4 skips its two CRLFs), so the
  // announced length is checked against the body itself.
  EXPECT_EQ(request.size() - (request.find("\r\n\r\n") + 4), 42u);
}

struct RequestLineCase {
  const char* name;
  bool usePost;
  bool viaProxy;
  // Used by the proxy rows only; direct rows hold 0 and keep the port of the running server. 65536
  // + 80 has 80 as its low sixteen bits, so that row expects no port in the URL or the Host line.
  std::int32_t serverPort;  // of the server named in the request
  std::string cgiPath;
  std::string command;
  std::string head;  // the request line and the Host line
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class RequestLines : public HttpExchangeTest, public ::testing::WithParamInterface<RequestLineCase> {};

// Straight to the server the target is the path alone; through a proxy it is
// the absolute URL, with the server's port when it is not 80. Both carry the
// server in their Host line.
TEST_P(RequestLines, NameTheServerAsTheRouteNeeds) {
  const RequestLineCase& line = GetParam();
  ExchangeSettings settings = To(server);
  settings.m_UsePost = line.usePost;
  settings.m_CgiPath = line.cgiPath;
  if (line.viaProxy) {
    settings.m_ServerHost = "cddb.invalid";  // named only, never looked up
    settings.m_ServerPort = line.serverPort;
  }
  server.Answer(CddbReply::Http(200, "ok"));
  Exchange(settings, line.command, line.viaProxy);
  std::string head = line.head;
  const std::string port = std::to_string(server.Port());
  // The server's port is known only at run time, so the rows write PORT in its place. The loop
  // ends because the digits put in can never form the word PORT again.
  for (std::size_t at; (at = head.find("PORT")) != std::string::npos;) head.replace(at, 4, port);
  // Only the start is compared, which lets a row stop where its interest ends. PostDirect runs on
  // into "Content-Type: " to show that nothing stands between the Host line and that header.
  EXPECT_TRUE(server.LastRequest().starts_with(head)) << server.LastRequest();
  if (line.usePost) {
    EXPECT_EQ(testing::RequestBody(server.LastRequest()), line.command);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RequestLines,
    ::testing::Values(RequestLineCase{"PostDirect", true, false, 0, "/~cddb/cddb.cgi", "cmd=x",
                                      "POST /~cddb/cddb.cgi HTTP/1.0\r\nHost: 127.0.0.1:PORT\r\nContent-Type: "},
                      RequestLineCase{"PostViaProxyOnPort80", true, true, 65536 + 80, "/~cddb/cddb.cgi", "cmd=x",
                                      "POST http://cddb.invalid/~cddb/cddb.cgi HTTP/1.0\r\nHost: cddb.invalid\r\n"},
                      RequestLineCase{
                          "PostViaProxyKeepsThePort", true, true, 8880, "/~cddb/cddb.cgi", "cmd=x",
                          "POST http://cddb.invalid:8880/~cddb/cddb.cgi HTTP/1.0\r\nHost: cddb.invalid:8880\r\n"},
                      RequestLineCase{"GetDirect", false, false, 0, "/~cddb/cddb.cgi", "cmd=cddb+query+1",
                                      "GET /~cddb/cddb.cgi?cmd=cddb+query+1 HTTP/1.0\r\nHost: 127.0.0.1:PORT\r\n"
                                      "User-Agent: quorSPTI\r\n\r\n"},
                      RequestLineCase{"GetViaProxy", false, true, 8080, "/~cddb/cddb.cgi", "cmd=cddb+query+1",
                                      "GET http://cddb.invalid:8080/~cddb/cddb.cgi?cmd=cddb+query+1 HTTP/1.0\r\n"
                                      "Host: cddb.invalid:8080\r\nUser-Agent: quorSPTI\r\n\r\n"},
                      RequestLineCase{"PathWithoutItsSlash", true, false, 0, "cgi", "cmd=x", "POST /cgi HTTP/1.0\r\n"},
                      // Bytes a target cannot carry as they stand keep it one word.
                      RequestLineCase{"GetTargetEncoded", false, false, 0, "/a b", "cmd=x y#z\xe9",
                                      "GET /a%20b?cmd=x%20y%23z%E9 HTTP/1.0\r\n"}),
    testing::CaseName());

TEST_F(HttpExchangeTest, EmptyServerHostIsNamedAsItStands) {
  ExchangeSettings settings = To(server);
  settings.m_ServerHost.clear();
  settings.m_ServerPort = 80;
  Exchange(settings, "c", /*viaProxy=*/true);
  EXPECT_TRUE(server.LastRequest().starts_with("POST http:///~cddb/cddb.cgi HTTP/1.0\r\nHost: \r\n"));
  // Directly, the empty name goes to the lookup, which finds nothing.
  EXPECT_EQ(Exchange(settings, "c"), "left over");
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Only the low sixteen bits count: 65536 + 8080 is written as 8080. An IPv6 address gets brackets
// even without a port, because its own colons could otherwise be read as the start of one.
TEST(HostAndPort, WritesThePortUnlessItIsTheSchemes) {
  EXPECT_EQ(HostAndPort("h.example", 80), "h.example");
  EXPECT_EQ(HostAndPort("h.example", 65536 + 8080), "h.example:8080");
  EXPECT_EQ(HostAndPort("::1", 80), "[::1]");
  EXPECT_EQ(HostAndPort("::1", 8080), "[::1]:8080");
}

TEST_F(HttpExchangeTest, UnresolvableHostSendsNothingAndLeavesTheReply) {
  ExchangeSettings settings = To(server);
  settings.m_ServerHost = "no..such..host";  // refused by the resolver itself, no query leaves the machine
  EXPECT_EQ(Exchange(settings, "c"), "left over");
  EXPECT_TRUE(server.Requests().empty());
}

// Here the name resolves and the connection fails, so the reply is cleared. A failed lookup, as in
// the test above, leaves the caller's text alone.
TEST_F(HttpExchangeTest, RefusedConnectionGivesAnEmptyReply) {
  ExchangeSettings settings = To(server);
  settings.m_ServerPort = testing::UnusedLoopbackPort();
  EXPECT_EQ(Exchange(settings, "c"), "");
}

// If the server listens on 50000, the setting is 115536, and 115536 - 65536 leads back to 50000.
TEST_F(HttpExchangeTest, PortUsesItsLowSixteenBits) {
  ExchangeSettings settings = To(server);
  settings.m_ServerPort = 65536 + server.Port();
  server.Answer(CddbReply::Of("200 x\r\n"));
  EXPECT_EQ(Exchange(settings, "c"), "200 x\r\n");
}

TEST_F(HttpExchangeTest, LongRequestIsSentWhole) {
  // Far more than the socket takes in one call.
  const std::string command = "cmd=" + Pattern(8u << 20);
  server.Answer(CddbReply::Of("ok"));
  EXPECT_EQ(Exchange(To(server), command), "ok");
  EXPECT_EQ(testing::RequestBody(server.LastRequest()), command);
}

struct ReplyCase {
  const char* name;
  CddbReply reply;
  std::string expected;
};

// Overwrites one character and keeps the length, so `at` must lie inside the text.
std::string WithNul(std::string text, std::size_t at) {
  text[at] = '\0';
  return text;
}

class ReplyShapes : public HttpExchangeTest, public ::testing::WithParamInterface<ReplyCase> {};

// The sizes are compared first so that a failure on a long reply also shows as two short numbers.
TEST_P(ReplyShapes, ArriveAsTheReceiveLoopBuildsThem) {
  server.Answer(GetParam().reply);
  const std::string reply = Exchange(To(server), "c");
  EXPECT_EQ(reply.size(), GetParam().expected.size());
  EXPECT_EQ(reply, GetParam().expected);
}

// 1920 is 15 pieces of 128 bytes. 5000 is two blocks of 1920 and a rest of 1160, so it covers full
// blocks as well as a last partial one.
const std::string k1920 = Pattern(1920);
const std::string k5000 = Pattern(5000);

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyShapes,
    ::testing::Values(
        ReplyCase{"Short", CddbReply::Of("200 rock 0c01a202 A / B\r\n"), "200 rock 0c01a202 A / B\r\n"},
        ReplyCase{"Exactly1920InReadsOf128", CddbReply().SendInPieces(k1920, 128, 5ms), k1920},
        ReplyCase{"Exactly1920AtOnce", CddbReply::Of(k1920), k1920},
        ReplyCase{"FlushPastTheLevel", CddbReply::Of(Pattern(1919)).Pause(50ms).Send("xy"), Pattern(1919) + "xy"},
        ReplyCase{"Of5000AtOnce", CddbReply::Of(k5000), k5000},
        ReplyCase{"Of5000InOddPieces", CddbReply().SendInPieces(k5000, 97, 1ms), k5000},
        // A NUL at byte 100 of the first 1920-byte block drops bytes 100 to
        // 1919; the next blocks come through whole.
        ReplyCase{"NulInTheFirstBlock",
                  CddbReply::Of(WithNul(k5000.substr(0, 1920), 100)).Pause(100ms).Send(k5000.substr(1920)),
                  k5000.substr(0, 100) + k5000.substr(1920)},
        ReplyCase{"NulInTheLastBlock", CddbReply::Of(k1920).Pause(100ms).Send(WithNul("tail of it", 4)),
                  k1920 + "tail"},
        ReplyCase{"ClosedWithoutAByte", CddbReply::Nothing(), ""}),
    [](const auto& param) { return std::string(param.param.name); });

// The whole-exchange limit is fifty times longer, so an end after about 200 ms can only come from
// the silence limit. The connection was made, hence the empty reply and not the marker.
TEST_F(HttpExchangeTest, SilentPeerIsEndedByTheSilenceLimit) {
  SetExchangeTimeLimitsForTesting({.silence = 200ms, .whole = 10s});
  server.Answer(CddbReply().KeepOpen());
  EXPECT_EQ(Exchange(To(server), "c"), "");
}

// Running into the silence limit is no reason to discard data: the bytes received before the pause
// are still returned.
TEST_F(HttpExchangeTest, PeerThatStopsSendingHandsBackWhatCame) {
  SetExchangeTimeLimitsForTesting({.silence = 200ms, .whole = 10s});
  server.Answer(CddbReply::Of("211 partial\r\nrock 1 A / B\r\n").KeepOpen());
  EXPECT_EQ(Exchange(To(server), "c"), "211 partial\r\nrock 1 A / B\r\n");
}

// A byte every 10 ms keeps the 5 s silence limit from running out, which leaves the 300 ms limit
// to end the exchange. How many bytes arrive by then depends on timing, so the test asks only for
// a shorter reply that is a true beginning of the text.
TEST_F(HttpExchangeTest, TricklingPeerIsEndedByTheWholeExchangeLimit) {
  SetExchangeTimeLimitsForTesting({.silence = 5s, .whole = 300ms});
  const std::string text = Pattern(400);
  server.Answer(CddbReply().SendInPieces(text, 1, 10ms));  // 4 s in all
  const std::string reply = Exchange(To(server), "c");
  EXPECT_LT(reply.size(), text.size());
  EXPECT_EQ(reply, text.substr(0, reply.size()));
}

// The block of 2600 letters is 100 whole alphabets, so repeated blocks join without a seam and the
// result equals one long Pattern. The reply may pass the limit, but by less than one receive
// buffer.
TEST_F(HttpExchangeTest, EndlessReplyIsCutAtTheSizeLimit) {
  server.Answer(CddbReply().Flood(Pattern(26 * 100)));
  const std::string reply = Exchange(To(server), "c");
  EXPECT_GE(reply.size(), kReplySizeLimit);
  EXPECT_LT(reply.size(), kReplySizeLimit + kReceiveBufferSize);
  EXPECT_EQ(reply, Pattern(reply.size()));
}

}  // namespace
}  // namespace quor
