#include "cddb/http_exchange.h"

#include <gtest/gtest.h>

#include <string>

#include "cddb/protocol_text.h"

namespace quor {
namespace {

struct StripCase {
  std::string reply;
  std::string stripped;
};

class StripHeader : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripHeader, KeepsTheBodyOfAnHttpReplyOnly) {
  std::string reply = GetParam().reply;
  StripHTTPHeader(reply);
  EXPECT_EQ(reply, GetParam().stripped);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, StripHeader,
    ::testing::Values(
        StripCase{"HTTP/1.0 200 OK\r\nA: b\r\n\r\n200 rock x\r\n", "200 rock x\r\n"},
        StripCase{"HTTP/1.0 200 OK\r\n\r\nbody\r\n\r\nmore", "body\r\n\r\nmore"},  // the first blank line
        StripCase{"HTTP/1.0 200 OK\r\nA: b\r\n\r\n", "HTTP/1.0 200 OK\r\nA: b\r\n\r\n"},  // empty body: header stays
        StripCase{"HTTP/1.0 200 OK\r\nA: b\r\n", "HTTP/1.0 200 OK\r\nA: b\r\n"},          // no blank line
        StripCase{"http/1.0 200 OK\r\n\r\nbody", "http/1.0 200 OK\r\n\r\nbody"},          // case matters
        StripCase{"200 rock 0c01a202 A / B\r\n\r\nx", "200 rock 0c01a202 A / B\r\n\r\nx"},  // a body already
        StripCase{"HTTP", "HTTP"}, StripCase{"", ""}));

struct StatusCase {
  std::string reply;
  std::int32_t status;
};

class StatusCode : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusCode, ReadsTheNumberAfterTheFirstSpace) { EXPECT_EQ(GetHTTPStatusCode(GetParam().reply), GetParam().status); }

INSTANTIATE_TEST_SUITE_P(Replies, StatusCode,
                         ::testing::Values(StatusCase{"HTTP/1.0 302 Found\r\nLocation: x\r\n\r\n", 302},
                                           StatusCase{"HTTP/1.0 404", 404},         // no space after the code
                                           StatusCase{"HTTP/1.1 200 OK", 200},      //
                                           StatusCase{"HTTP/1.0  404 x", 0},        // the piece after the space is empty
                                           StatusCase{"HTTP/1.0 -12 x", -12},       // read as atoi reads
                                           StatusCase{"HTTP/1.0 abc", 0},           //
                                           StatusCase{"HTTP/1.0\r\n", 0},           // no space at all
                                           StatusCase{"HTTPS", 0},                  //
                                           StatusCase{"200 rock 0c01a202", 0},      // not HTTP
                                           StatusCase{"", 0}));

TEST(ReadLeadingDecimal, ReadsAsAtoiWithoutOverflow) {
  EXPECT_EQ(ReadLeadingDecimal("  +42x"), 42);
  EXPECT_EQ(ReadLeadingDecimal("\t-7"), -7);
  EXPECT_EQ(ReadLeadingDecimal("x1"), 0);
  EXPECT_EQ(ReadLeadingDecimal("- 1"), 0);
  EXPECT_EQ(ReadLeadingDecimal("99999999999999999999"), 2147483647);
  EXPECT_EQ(ReadLeadingDecimal("-99999999999999999999"), -2147483647 - 1);
}

}  // namespace
}  // namespace quor
