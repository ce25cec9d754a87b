// The line the client is shown when a lookup finds nothing: what the CDDB
// server (or a web server or proxy in its place) answered first.
#include <gtest/gtest.h>

#include <string>

#include "cddb/reply_line.h"
#include "support/param_names.h"

namespace quor {
namespace {

struct LineCase {
  const char* name;
  std::string reply;
  std::string line;
};

class ReplyLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReplyLine, IsTheLineTheReplyStandsFor) {
  EXPECT_EQ(ReplyLineOf(GetParam().reply), GetParam().line);
  RecordCDDBReplyLine(GetParam().reply);
  EXPECT_EQ(LastCDDBReplyLine(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyLine,
    ::testing::Values(
        LineCase{"Nothing", "", ""},
        LineCase{"CddbLineOfAnHttpReply", "HTTP/1.0 200 OK\r\nA: b\r\n\r\n202 No match\r\n.\r\n", "202 No match"},
        LineCase{"ErrorLineWithoutLineEnd", "HTTP/1.1 200 OK\r\n\r\n500 Syntax", "500 Syntax"},
        LineCase{"HttpErrorStatusLine", "HTTP/1.0 404 Not Found\r\n\r\n<html>x</html>", "HTTP/1.0 404 Not Found"},
        LineCase{"HttpOkWithoutBody", "HTTP/1.0 200 OK\r\nA: b\r\n\r\n", "HTTP/1.0 200 OK"},
        LineCase{"NoStatusLine", "HTTP/1.0 abc\r\n\r\n200 rock x\r\n", "HTTP/1.0 abc"},
        LineCase{"NoHttpHeader", "403 Gone\r\nmore\r\n", "403 Gone"},
        LineCase{"BareLineFeed", "409 No handshake\nmore", "409 No handshake"},
        LineCase{"ControlsKeptForTheClientToEscape", "500 a\x1b[2Jb\r\n", "500 a\x1b[2Jb"},
        LineCase{"CutAtTheLimit", std::string(3000, 'x'), std::string(kReplyLineLimit, 'x')}),
    testing::CaseName());

}  // namespace
}  // namespace quor
