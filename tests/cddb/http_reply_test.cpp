/*
 * Checks the helpers that take an HTTP reply apart once it has been received: one cuts the header
 * off in place, one reads the status code, and one reads a decimal number from the start of a
 * text. The first two share one idea of a valid status line, and 0 stands for a reply without one.
 * Each table row is a separate test that works on its own text.
 */
#include "cddb/http_exchange.h"

#include <gtest/gtest.h>

#include <string>

#include "cddb/protocol_text.h"
#include "support/param_names.h"

namespace quor {
namespace {

struct StripCase {
  const char* name;
  std::string reply;
  std::string stripped;
};

class StripHeader : public ::testing::TestWithParam<StripCase> {};

// The cut is at the first blank line, and only when something follows it; with an empty body the
// header stays, so the caller still has a text to look at. A reply that starts with HTTP but has
// no valid status line becomes empty, while text that does not start with HTTP in capitals passes
// unchanged.
TEST_P(StripHeader, KeepsTheBodyOfAnHttpReplyOnly) {
  std::string reply = GetParam().reply;
  StripHTTPHeader(reply);
  EXPECT_EQ(reply, GetParam().stripped);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, StripHeader,
    ::testing::Values(StripCase{"HeaderAndBody", "HTTP/1.0 200 OK\r\nA: b\r\n\r\n200 rock x\r\n", "200 rock x\r\n"},
                      StripCase{"AtTheFirstBlankLine", "HTTP/1.0 200 OK\r\n\r\nbody\r\n\r\nmore", "body\r\n\r\nmore"},
                      StripCase{"EmptyBodyKeepsTheHeader", "HTTP/1.0 200 OK\r\nA: b\r\n\r\n",
                                "HTTP/1.0 200 OK\r\nA: b\r\n\r\n"},
                      StripCase{"NoBlankLine", "HTTP/1.0 200 OK\r\nA: b\r\n", "HTTP/1.0 200 OK\r\nA: b\r\n"},
                      StripCase{"CaseMatters", "http/1.0 200 OK\r\n\r\nbody", "http/1.0 200 OK\r\n\r\nbody"},
                      StripCase{"ABodyAlready", "200 rock 0c01a202 A / B\r\n\r\nx", "200 rock 0c01a202 A / B\r\n\r\nx"},
                      // Not the status line of an HTTP server: not a CDDB reply either.
                      StripCase{"StatusWithoutACode", "HTTP/1.0 abc\r\n\r\n200 rock x\r\n", ""},
                      StripCase{"HttpAlone", "HTTP", ""}, StripCase{"Empty", "", ""}),
    testing::CaseName());

struct StatusCase {
  const char* name;
  std::string reply;
  std::int32_t status;
};

class StatusCode : public ::testing::TestWithParam<StatusCase> {};

// The number counts only behind a valid version: "HTTP 200 OK" has 200 after its first space and
// still gives 0. The code may end the text, but a fourth figure spoils it, so 2000 gives 0 and not
// 200.
TEST_P(StatusCode, ReadsTheNumberAfterTheFirstSpace) {
  EXPECT_EQ(GetHTTPStatusCode(GetParam().reply), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, StatusCode,
    ::testing::Values(StatusCase{"Found", "HTTP/1.0 302 Found\r\nLocation: x\r\n\r\n", 302},
                      StatusCase{"NoSpaceAfterTheCode", "HTTP/1.0 404", 404},
                      StatusCase{"LineEndAfterTheCode", "HTTP/1.0 404\r\n\r\n", 404},
                      StatusCase{"Version11", "HTTP/1.1 200 OK", 200},
                      // Only "HTTP/" digits "." digits, one space and three
                      // figures make a status line.
                      StatusCase{"TwoSpaces", "HTTP/1.0  404 x", 0}, StatusCase{"Negative", "HTTP/1.0 -12 x", 0},
                      StatusCase{"NoNumber", "HTTP/1.0 abc", 0}, StatusCase{"FourFigures", "HTTP/1.0 2000 x", 0},
                      StatusCase{"TwoFigures", "HTTP/1.0 20 x", 0}, StatusCase{"NoVersion", "HTTP 200 OK", 0},
                      StatusCase{"VersionWithoutMinor", "HTTP/1 200 OK", 0},
                      StatusCase{"NoSpaceAtAll", "HTTP/1.0\r\n", 0}, StatusCase{"Https", "HTTPS", 0},
                      StatusCase{"NotHttp", "200 rock 0c01a202", 0}, StatusCase{"Empty", "", 0}),
    testing::CaseName());

// Leading blanks and one sign are accepted, and the sign must touch the digits, so "- 1" gives 0.
// Values out of range stop at the nearest 32-bit limit.
TEST(ReadLeadingDecimal, ReadsAsAtoiWithoutOverflow) {
  EXPECT_EQ(ReadLeadingDecimal("  +42x"), 42);
  EXPECT_EQ(ReadLeadingDecimal("\t-7"), -7);
  EXPECT_EQ(ReadLeadingDecimal("x1"), 0);
  EXPECT_EQ(ReadLeadingDecimal("- 1"), 0);
  EXPECT_EQ(ReadLeadingDecimal("99999999999999999999"), 2147483647);
  // The lowest value is written as a subtraction because 2147483648 does not fit a 32-bit int
  // before the minus is applied.
  EXPECT_EQ(ReadLeadingDecimal("-99999999999999999999"), -2147483647 - 1);
}

}  // namespace
}  // namespace quor
