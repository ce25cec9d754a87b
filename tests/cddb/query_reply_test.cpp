/*
 * Checks how the reply to a CDDB query becomes a list of matches, from the bottom up: taking a
 * line off the reply, trimming its line end, splitting a match line into four fields, and filling
 * the list from a whole reply. ReadReplyLine consumes the string it is given, so repeated calls
 * walk through the reply. The parsed items hold wide text, which Narrow turns into UTF-8 so that
 * rows can be written as plain strings and failures printed.
 */
#include "cddb/replies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cddb/protocol_text.h"
#include "support/param_names.h"

namespace quor {
namespace {

// Only CR LF ends a line, so the bare line feed after "two" stays inside the second line. The
// calls depend on their order, as each removes what it returns from the front of the reply.
TEST(ReadReplyLine, TakesLinesWithTheirLineEnds) {
  std::string reply = "one\r\ntwo\nstill two\r\n\r\ntail";
  EXPECT_EQ(ReadReplyLine(reply), "one\r\n");
  EXPECT_EQ(ReadReplyLine(reply), "two\nstill two\r\n");
  EXPECT_EQ(ReadReplyLine(reply), "\r\n");
  EXPECT_EQ(reply, "tail");
  EXPECT_EQ(ReadReplyLine(reply), std::nullopt);  // a fragment without line end is dropped
  EXPECT_EQ(reply, "");
}

// One CR LF is removed and nothing more: "a\r\r\n" keeps its first CR, and a space before the line
// end stays.
TEST(TrimLineEnd, RemovesTheFinalCrLfOnly) {
  for (const auto& [line, trimmed] : std::vector<std::pair<std::string, std::string>>{
           {"abc\r\n", "abc"}, {"\r\n", ""}, {"a\r\r\n", "a\r"}, {"a\n\r\n", "a\n"}, {"a b \r\n", "a b "}}) {
    std::string text = line;
    TrimLineEnd(text);
    EXPECT_EQ(text, trimmed);
  }
}

struct Match {
  std::string category, id, artist, title;
};

Match Narrow(const CDDB_QueryItem& item) {
  return {item.m_Category.ToUtf8(), item.m_CDDBId.ToUtf8(), item.m_Artist.ToUtf8(), item.m_Title.ToUtf8()};
}

// GoogleTest and the comparisons of optional and vector find this operator through the type's
// namespace, so it has to stay beside Match.
bool operator==(const Match& a, const Match& b) {
  return a.category == b.category && a.id == b.id && a.artist == b.artist && a.title == b.title;
}

// GoogleTest calls this for a failed comparison; without it a Match would be shown as raw bytes.
void PrintTo(const Match& m, std::ostream* os) {
  *os << '[' << m.category << '|' << m.id << '|' << m.artist << '|' << m.title << ']';
}

// Another test file has a LineCase with different members. The unnamed namespace keeps the two
// types apart if both files are linked into one program.
struct LineCase {
  const char* name;
  std::string line;
  // Empty when the line must be refused.
  std::optional<Match> match;
};

class QueryLines : public ::testing::TestWithParam<LineCase> {};

// A refused line must leave the item as it was, here default-constructed, so a caller never sees
// half-filled fields.
TEST_P(QueryLines, SplitIntoTheFourFields) {
  CDDB_QueryItem item;
  const bool parsed = ParseQueryLine(GetParam().line, item);
  ASSERT_EQ(parsed, GetParam().match.has_value());
  if (parsed) {
    EXPECT_EQ(Narrow(item), *GetParam().match);
  } else {
    EXPECT_EQ(item, CDDB_QueryItem{});
  }
}

const std::string k80 = std::string(80, 'a');

// The first space ends the category, the second ends the disc id, and the rest is split at the
// first " / ". In "rock 0c01a202 AC/DC / Live / 2" the bare slash is passed over, giving "AC/DC"
// and "Live / 2". Without a spaced slash the text serves as both artist and title. A category may
// have up to 11 characters and a disc id up to 8; one more refuses the line, while artist and
// title are not cut at 80. Bytes that are not UTF-8 are read as Windows-1252, where 0x80 is the
// euro sign.
INSTANTIATE_TEST_SUITE_P(
    Lines, QueryLines,
    ::testing::Values(LineCase{"SpacesAroundTheSlash", "rock 0c01a202 Some Artist / Some Title\r\n",
                               Match{"rock", "0c01a202", "Some Artist", "Some Title"}},
                      LineCase{"NoSpacesAroundTheSlashIsOneText", "rock 0c01a202 Artist/Title\r\n",
                               Match{"rock", "0c01a202", "Artist/Title", "Artist/Title"}},
                      LineCase{"OnlyOneSpaceLeftOutEachSide", "rock 0c01a202 Artist  /  Title\r\n",
                               Match{"rock", "0c01a202", "Artist ", " Title"}},
                      LineCase{"OnlyTheFirstSpacedSlashSplits", "rock 0c01a202 AC/DC / Live / 2\r\n",
                               Match{"rock", "0c01a202", "AC/DC", "Live / 2"}},
                      LineCase{"EmptyArtist", "rock 0c01a202  / Title\r\n", Match{"rock", "0c01a202", "", "Title"}},
                      LineCase{"EmptyTitle", "rock 0c01a202 Artist / \r\n", Match{"rock", "0c01a202", "Artist", ""}},
                      LineCase{"EmptyDiscIdPasses", "rock  Artist / Title\r\n", Match{"rock", "", "Artist", "Title"}},
                      LineCase{"ElevenCharacterCategory", "elevenchars 12345678 A / B\r\n",
                               Match{"elevenchars", "12345678", "A", "B"}},
                      LineCase{"TwelveCharacterCategory", "twelve_chars 0c01a202 A / B\r\n", std::nullopt},
                      LineCase{"NineFigureDiscId", "rock 123456789 A / B\r\n", std::nullopt},
                      LineCase{"EightyCharacterArtist", "rock 0c01a202 " + k80 + " / B\r\n",
                               Match{"rock", "0c01a202", k80, "B"}},
                      LineCase{"LongerArtistIsKept", "rock 0c01a202 " + k80 + k80 + " / B\r\n",
                               Match{"rock", "0c01a202", k80 + k80, "B"}},
                      LineCase{"NoSlashArtistIsTheTitle", "rock 0c01a202 no slash\r\n",
                               Match{"rock", "0c01a202", "no slash", "no slash"}},
                      LineCase{"NoSpaceAfterTheCategory", "rock0c01a202\r\n", std::nullopt},
                      LineCase{"NoSpaceAfterTheDiscId", "rock 0c01a202\r\n", std::nullopt},
                      LineCase{"EightBitCharacters", "misc 1 Bj\xf6rk / \x80 and \x9f\r\n",
                               Match{"misc", "1", "Bj\u00f6rk", "\u20ac and \u0178"}},
                      LineCase{"EscapesDecoded", "rock 1 AC\\\\DC / Live\\nat home\r\n",
                               Match{"rock", "1", "AC\\DC", "Live\nat home"}},
                      LineCase{"Utf8Names",
                               "misc 1 \xc5\x81\xc3\xb3"
                               "d\xc5\xba / \xe6\x97\xa5\xe6\x9c\xac\r\n",
                               Match{"misc", "1", "\u0141\u00f3d\u017a", "\u65e5\u672c"}}),
    testing::CaseName());

struct ReplyCase {
  const char* name;
  std::string reply;
  std::vector<Match> matches;
  // The default suits inexact lists and rows with no matches, where there is no item to check it
  // on.
  VARIANT_BOOL exact = kFalse;
};

class QueryReplies : public ::testing::TestWithParam<ReplyCase> {};

// The flag is checked on each item, since a 210 list marks all its matches as exact just as a
// single 200 line does.
TEST_P(QueryReplies, FillTheList) {
  std::vector<CDDB_QueryItem> list(2);  // a previous query's, replaced whatever the reply
  ReadQueryReply(GetParam().reply, list);
  std::vector<Match> got;
  for (const auto& item : list) {
    got.push_back(Narrow(item));
    EXPECT_EQ(item.m_ExactMatch, GetParam().exact);
  }
  EXPECT_EQ(got, GetParam().matches);
}

// Each line has its own number as disc id and in its title, so the comparison shows which lines
// were kept and in what order.
std::string ManyLines(int count) {
  std::string text = "211 Found inexact matches, list follows (until terminating `.')\r\n";
  for (int i = 1; i <= count; ++i) text += "rock " + std::to_string(i) + " A / T" + std::to_string(i) + "\r\n";
  return text + ".\r\n";
}

// The matches that ManyLines(count) stands for; the two have to change together.
std::vector<Match> ManyMatches(int count) {
  std::vector<Match> matches;
  for (int i = 1; i <= count; ++i) matches.push_back({"rock", std::to_string(i), "A", "T" + std::to_string(i)});
  return matches;
}

// A list counts only when it is known to be complete. If the reply ends before the "." line, the
// matches already read are dropped, even when only the dot's line end is absent. Reaching the cap
// of 100 lines also completes a list: of 150 lines the first 100 are kept, although the dot lies
// beyond them. Lines after the dot are ignored. The 211 line itself does not count towards the
// cap, or ManyLines(100) would give 99.
INSTANTIATE_TEST_SUITE_P(
    Replies, QueryReplies,
    ::testing::Values(
        ReplyCase{"Exact",
                  "200 rock 0c01a202 Some Artist / Some Title\r\n",
                  {{"rock", "0c01a202", "Some Artist", "Some Title"}},
                  kTrue},
        ReplyCase{"ExactThatDoesNotParse", "200 rock0c01a202\r\n", {}},
        ReplyCase{"ExactWithoutLineEnd", "200 rock 0c01a202 A / B", {}},
        ReplyCase{
            "Inexact",
            "211 Found inexact matches, list follows (until terminating `.')\r\n"
            "rock 10021302 A / One\r\njazz 10021303 B / Two\r\nmisc 10021304 C / Three\r\n.\r\n"
            "blues 10021305 D / After the end\r\n",
            {{"rock", "10021302", "A", "One"}, {"jazz", "10021303", "B", "Two"}, {"misc", "10021304", "C", "Three"}}},
        ReplyCase{
            "InexactWithoutDotIsCutShort", "211 list\r\nrock 1 A / One\r\nrock 2 B / Two\r\nrock 3 C / Fragment", {}},
        ReplyCase{"InexactCutAfterTheFirstMatch", "211 list\r\nrock 1 A / One\r\n", {}},
        ReplyCase{"InexactDotWithoutLineEnd", "211 list\r\nrock 1 A / One\r\n.", {}},
        ReplyCase{"ExactList",
                  "210 Found exact matches, list follows (until terminating `.')\r\n"
                  "rock 0c01a202 A / One\r\nclassical 0c01a202 B / Two\r\n.\r\n",
                  {{"rock", "0c01a202", "A", "One"}, {"classical", "0c01a202", "B", "Two"}},
                  kTrue},
        ReplyCase{"ExactListCutShort", "210 list\r\nrock 0c01a202 A / One\r\n", {}},
        ReplyCase{"InexactSkipsLinesThatDoNotParse",
                  "211 list\r\nnot_a_match\r\n\r\nrock 123456789 C / Three\r\nrock 2 B / Two\r\n.\r\n",
                  {{"rock", "2", "B", "Two"}}},
        ReplyCase{"HundredLineCap", ManyLines(150), ManyMatches(100)},
        ReplyCase{"HundredLinesAndTheDot", ManyLines(100), ManyMatches(100)},
        ReplyCase{"NoMatch", "202 No match for disc ID deadbeef.\r\n", {}},
        ReplyCase{"Corrupt", "403 jazz 01006401 CD database entry corrupt.\r\n", {}},
        ReplyCase{"SyntaxError", "500 Command syntax error: incorrect number of arguments.\r\n", {}},
        ReplyCase{"Empty", "", {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(QueryReplies, CapCountsSkippedLinesToo) {
  // 99 lines that do not parse, then two matches: only the first is within
  // the 100 lines read.
  std::string reply = "211 list\r\n";
  for (int i = 0; i < 99; ++i) reply += "junk\r\n";
  reply += "rock 1 A / In\r\nrock 2 A / Out\r\n.\r\n";
  std::vector<CDDB_QueryItem> list;
  ReadQueryReply(reply, list);
  // Stops the test here if the list is empty, since the next line reads its first element.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].m_Title.ToUtf8(), "In");
}

}  // namespace
}  // namespace quor
