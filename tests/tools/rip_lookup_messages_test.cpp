// What quor-rip says when a lookup finds no names, case by case, against the
// loopback CDDB server: the disc ID always, and why, in the server's own words
// when it refused, made safe for a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "cddb/reply_line.h"
#include "rip_fixture.h"
#include "support/cddb_replies.h"
#include "support/param_names.h"
#include "tools/rip/rip_error.h"

namespace quor::testing {
namespace {

using rip::ExitCode;
using rip::LookupOutcome;
using rip::RipError;

// The server's line as the server process hands it to its clients.
std::optional<std::string> ServersLine() { return LastCDDBReplyLine(); }

// Returns an empty optional whatever list it is given, so no result here rests on a choice made
// for the test. The one test that needs a match chosen passes its own picker, which returns index
// 0.
rip::MatchPicker NoPick() {
  return [](const std::vector<CDDB_QueryItem>&) { return std::optional<std::size_t>(); };
}

class LookupMessages : public RipFixture {
 protected:
  // Members are initialized before the constructor's body runs, so disc is complete when AddDrive
  // gets it although it is declared further down.
  LookupMessages() { AddDrive(disc); }

  // Each call builds a fresh request, so a test can change the port, serverLine or raw on its own
  // copy without touching another test's lookup.
  rip::LookupRequest Request() {
    rip::LookupRequest request;
    request.cddb = LoopbackCddb();
    request.serverLine = ServersLine;
    return request;
  }

  // The message of the lookup's failure (and its exit code), or "" when it found names.
  std::string FailureOf(const rip::LookupRequest& request, ExitCode* code = nullptr) {
    // Only RipError becomes a message. Another kind of exception passes through and fails the test
    // instead of being mistaken for a lookup that found no names.
    try {
      rip::LookUpDisc(Manager(), request, NoPick(), out);
    } catch (const RipError& e) {
      // Written only on failure: a caller that starts with ExitCode::Ok still has it after a
      // lookup that found names.
      if (code) *code = e.Code();
      return e.what();
    }
    return "";
  }

  std::string DiscId() {
    // Stays 0 if the call does not set it, and the text is then 00000000. The tests call this
    // after the lookup has run, when they compose the text they expect.
    std::uint32_t id = 0;
    Rom()->GetCachedDiskID(&id);
    char text[16];
    // Eight digits with leading zeros, as in 0c01a202; without the padding an ID below 0x10000000
    // would come out shorter.
    std::snprintf(text, sizeof text, "%08x", id);
    return text;
  }

  EmulatedDisc disc{{.audioTracks = 3, .trackFrames = 300}};
  std::ostringstream out;
};

struct MessageCase {
  const char* name;
  // Holds the whole reply with its HTTP header, if it has one, so a case can also leave the header
  // out or break it.
  std::string reply;  // "" for a server that cannot be reached
  std::string why;    // after "No names for disc <id>: "
};

class NoNames : public LookupMessages, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(NoNames, SayWhyAndNameTheDisc) {
  rip::LookupRequest request = Request();
  if (GetParam().reply.empty()) {
    // Nothing is queued on the server in this case: the request goes to a port where no one
    // listens, and the reply line stays empty.
    request.cddb.port = UnusedLoopbackPort();
  } else {
    cddb.Answer(CddbReply::Of(GetParam().reply));
  }
  // Starts as Ok so that the check for NoNames also fails when the lookup throws nothing.
  ExitCode code = ExitCode::Ok;
  const std::string message = FailureOf(request, &code);
  EXPECT_EQ(code, ExitCode::NoNames);
  EXPECT_EQ(message, "No names for disc " + DiscId() + ": " + GetParam().why);
}

// Each reason quotes one line without its line end: the CDDB line if the HTTP status is 200,
// otherwise the first line of the reply. ListCutShort has the 211 line and a match but no closing
// "." line, so it counts as incomplete. In RefusedLineEscaped the bytes c2 9b are a control
// character and ff is no UTF-8, so both appear as hex, while e2 82 ac is a valid printable
// character and passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoNames,
    ::testing::Values(
        MessageCase{"Unreachable", "", "the CDDB server could not be reached (no answer came)."},
        MessageCase{"NoMatch", HttpReplyText(200, "202 No match for disc ID 0c01a202.\r\n"),
                    "the CDDB server does not know this disc (202 No match for disc ID 0c01a202.)."},
        MessageCase{"RefusedHello",
                    HttpReplyText(200, "500 Command syntax error: incorrect arg count for handshake.\r\n"),
                    "the CDDB server refused the query: 500 Command syntax error: incorrect arg count for handshake."},
        MessageCase{"RefusedWithoutHttp", "409 No handshake\r\n",
                    "the CDDB server refused the query: 409 No handshake"},
        // A server's line goes to a terminal: its controls are shown, not obeyed.
        MessageCase{"RefusedLineEscaped", HttpReplyText(200, "403 \x1b[2JGone\x07 \\ \xc2\x9b\xe2\x82\xac\xff\r\n"),
                    "the CDDB server refused the query: 403 \\x1b[2JGone\\x07 \\\\ \\xc2\\x9b\xe2\x82\xac\\xff"},
        MessageCase{"WebServerError", HttpReplyText(404, "<html>Not here</html>"),
                    "the CDDB server refused the query: HTTP/1.0 404 Status"},
        MessageCase{"NoStatusLine", "HTTP/1.0 abc\r\n\r\n200 rock 0c01a202 A / B\r\n",
                    "the CDDB server refused the query: HTTP/1.0 abc"},
        MessageCase{"ListCutShort", HttpReplyText(200, "211 Found inexact matches\r\nrock 0c01a202 A / B\r\n"),
                    "the CDDB server's answer is no complete list of matches: 211 Found inexact matches"},
        MessageCase{"NotCddb", HttpReplyText(200, "<html>a web page</html>\r\n"),
                    "the CDDB server's answer is no complete list of matches: <html>a web page</html>"}),
    CaseName());

TEST_F(LookupMessages, WithoutTheServersLineTheCasesStayTogether) {
  rip::LookupRequest request = Request();
  // An empty optional means that the line is unknown, unlike an empty string, which means that no
  // reply came. The message then has to name both causes.
  request.serverLine = [] { return std::optional<std::string>(); };  // a server that cannot say
  // The same answer as in the NoMatch case, so the different message comes from the absent server
  // line alone.
  cddb.Answer(CddbReply::Http(200, "202 No match for disc ID 0c01a202.\r\n"));
  const std::string message = FailureOf(request);
  EXPECT_EQ(message,
            "No names for disc " + DiscId() + ": the CDDB server could not be reached or does not know the disc.");
}

TEST_F(LookupMessages, RawPrintsTheEntryAsTheServerSentItMadeSafe) {
  // The answers are queued in the order the lookup asks for them: first the query, then the
  // manager's read, then the second read that raw adds.
  cddb.Answer(CddbReply::Http(200, kOneMatch));
  const std::string entry = "DTITLE=Entry Artist / Entry Album\r\nTTITLE0=One\x1b]0;x\x07\r\nTTITLE1=Two\r\n.\r\n";
  cddb.Answer(CddbReply::Http(200, "210 rock 0c01a202 CD database entry follows\r\n" + entry));  // the manager's read
  cddb.Answer(CddbReply::Http(200, "210 rock 0c01a202 CD database entry follows\r\n" + entry));  // --raw's own
  rip::LookupRequest request = Request();
  request.raw = true;
  // Empty means that the lookup threw no RipError, so what follows is about the normal output in
  // out.
  EXPECT_EQ(FailureOf(request), "");
  const std::string text = out.str();
  EXPECT_NE(text.find("Disc ID: " + DiscId() + "\n"), std::string::npos) << text;
  // The title's ESC and BEL bytes are escaped in the track list as well, not only in the raw entry
  // below it.
  EXPECT_NE(text.find("\n   1  One\\x1b]0;x\\x07\n"), std::string::npos) << text;
  // The 210 status line is left out and the closing "." is kept. Each CR LF pair becomes a plain
  // line feed, so the entry keeps its lines while the controls inside them are shown as hex.
  EXPECT_NE(text.find("CDDB entry:\nDTITLE=Entry Artist / Entry Album\nTTITLE0=One\\x1b]0;x\\x07\nTTITLE1=Two\n.\n"),
            std::string::npos)
      << text;
}

// The list a person picks from, and the match whose entry did not come,
// show the server's names escaped.
TEST_F(LookupMessages, MatchesOfferedAndChosenAreEscaped) {
  // The literal is split after \x07 because a hex escape takes in every hex digit that follows:
  // joined to "bum", it would swallow the b.
  cddb.Answer(CddbReply::Http(200,
                              "211 Found inexact matches, list follows (until terminating `.')\r\n"
                              "rock 0c01a202 \x1b[2JArtist / Al\x07"
                              "bum\r\njazz 0c01a2ff Other\x1b]0;t\x07 / B\r\n.\r\n"));
  // The query succeeds but the read of the chosen entry is refused, so the failure comes after the
  // choice and must name the match.
  cddb.Answer(CddbReply::Http(200, "401 No such CD entry\r\n"));
  std::vector<std::string> offered;
  rip::LookupRequest request = Request();
  ExitCode code = ExitCode::Ok;
  try {
    rip::LookUpDisc(
        Manager(), request,
        [&](const std::vector<CDDB_QueryItem>& items) {
          // Describes the items with the function whose output the failure message also contains,
          // so the list and the message must agree on the text.
          for (const auto& item : items) offered.push_back(rip::DescribeMatch(item));
          // The index counts from 0 while the message counts from 1: index 0 is reported as "match
          // 1".
          return std::optional<std::size_t>(0);
        },
        out);
  } catch (const RipError& e) {
    code = e.Code();
    EXPECT_EQ(std::string(e.what()), "No names for disc " + DiscId() +
                                         ": the CDDB server did not send the entry of match 1 (rock 0c01a202: "
                                         "\\x1b[2JArtist / Al\\x07bum).");
  }
  // Also catches a lookup that throws nothing, since the checks inside the handler would then
  // never run.
  EXPECT_EQ(code, ExitCode::NoNames);
  EXPECT_EQ(offered, (std::vector<std::string>{"rock 0c01a202: \\x1b[2JArtist / Al\\x07bum",
                                               "jazz 0c01a2ff: Other\\x1b]0;t\\x07 / B"}));
}

struct EscapeCase {
  const char* name;
  std::string text;  // as the network sent it
  std::string shown;
};

class EscapeForTerminal : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeForTerminal, ShowsControlsAndBadBytesAsHex) {
  EXPECT_EQ(rip::EscapeForTerminal(GetParam().text), GetParam().shown);
}

// Bytes that are not valid UTF-8 are escaped one by one as two lowercase hex digits. A backslash
// is doubled, so the typed text \x1b cannot be confused with an escaped ESC byte. The Nul case
// gives its length, 3, because a plain literal would end at the zero byte. Just above the C1
// controls, c2 a0 is kept while c2 9b is escaped. ed a0 80 encodes the surrogate U+D800 and f4 90
// 80 80 encodes 0x110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(
    Table, EscapeForTerminal,
    ::testing::Values(EscapeCase{"PlainAscii", "Artist / Album", "Artist / Album"},
                      EscapeCase{"EscapeSequence", "\x1b[2JGone", "\\x1b[2JGone"},
                      EscapeCase{"TitleSetting", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
                      EscapeCase{"Bell", "ding\x07", "ding\\x07"},
                      EscapeCase{"CarriageReturnAndLineFeed", "over\rwritten\n", "over\\x0dwritten\\x0a"},
                      EscapeCase{"Nul", std::string("a\0b", 3), "a\\x00b"}, EscapeCase{"Delete", "x\x7fy", "x\\x7fy"},
                      EscapeCase{"C1ControlCsi",
                                 "\xc2\x9b"
                                 "2J",
                                 "\\xc2\\x9b2J"},
                      EscapeCase{"C1ControlRawByte",
                                 "\x9b"
                                 "2J",
                                 "\\x9b2J"},
                      EscapeCase{"Backslash", "a\\x1b", "a\\\\x1b"},
                      EscapeCase{"Utf8Kept", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5 \xc2\xa0",
                                 "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5 \xc2\xa0"},
                      EscapeCase{"Latin1Byte", "Caf\xe9", "Caf\\xe9"},
                      EscapeCase{"CutSequence", "\xe2\x82", "\\xe2\\x82"},
                      EscapeCase{"Overlong", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
                      EscapeCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                      EscapeCase{"BeyondUnicode", "\xf4\x90\x80\x80\xff", "\\xf4\\x90\\x80\\x80\\xff"}),
    CaseName());

TEST(EscapeForTerminalLines, KeepsLineEndsOnlyWhenAsked) {
  // The pair \r\n shrinks to \n, but the lone \r before d is still escaped: on a terminal it would
  // return to the line's start and let later text overwrite it.
  EXPECT_EQ(rip::EscapeForTerminal("a\r\nb\nc\rd", /*keepLines=*/true), "a\nb\nc\\x0dd");
}

TEST(DescribeMatch, EveryFieldFromTheServerIsEscaped) {
  CDDB_QueryItem item;
  item.m_Category = BString::FromUtf8("rock\x1b[2J");
  item.m_CDDBId = BString::FromUtf8("0c01a202\x07");
  item.m_Artist = BString::FromUtf8("Art\xc2\x9bist");
  item.m_Title = BString::FromUtf8("Al\rbum\x7f");
  // The space, the colon and the slash between the fields are added by DescribeMatch; each field
  // carries a control of its own, so a field left unescaped shows up here.
  EXPECT_EQ(rip::DescribeMatch(item), "rock\\x1b[2J 0c01a202\\x07: Art\\xc2\\x9bist / Al\\x0dbum\\x7f");
}

TEST(OutcomeOfReplyLine, ReadsTheServersLine) {
  // No line at all gives the general NoNames, while the empty line below gives the definite
  // Unreachable.
  EXPECT_EQ(rip::OutcomeOfReplyLine(std::nullopt), LookupOutcome::NoNames);
  EXPECT_EQ(rip::OutcomeOfReplyLine(""), LookupOutcome::Unreachable);
  EXPECT_EQ(rip::OutcomeOfReplyLine("202 No match"), LookupOutcome::NoMatch);
  EXPECT_EQ(rip::OutcomeOfReplyLine("500 Syntax"), LookupOutcome::Refused);
  EXPECT_EQ(rip::OutcomeOfReplyLine("HTTP/1.1 503 Busy"), LookupOutcome::Refused);
  // A 200 status as the last line seen means that no CDDB line followed it, so the answer is
  // unreadable, not refused.
  EXPECT_EQ(rip::OutcomeOfReplyLine("HTTP/1.0 200 OK"), LookupOutcome::Unreadable);
  // Begins with the digits 202 but is a longer number, so matching on the prefix alone would
  // wrongly report NoMatch.
  EXPECT_EQ(rip::OutcomeOfReplyLine("2020 x"), LookupOutcome::Unreadable);
  EXPECT_EQ(rip::OutcomeOfReplyLine("211 Found"), LookupOutcome::Unreadable);
}

}  // namespace
}  // namespace quor::testing
