/*
 * Follows a database entry from the server's reply to the parsed disc. EntryTextFromReadReply
 * strips the status line and ParseDiscEntry turns the remaining lines into titles and disc fields;
 * both want the closing line with a single dot and give nothing without it. SplitDiscTitle, tested
 * last, divides a title text into artist and album.
 */
#include "cddb/replies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/param_names.h"

namespace quor {
namespace {

constexpr const char* kEntry = "DTITLE=A / B\r\nTTITLE0=One\r\nTTITLE1=Two\r\n.\r\n";

TEST(EntryText, IsEverythingAfterThe210Line) {
  EXPECT_EQ(EntryTextFromReadReply(
                std::string("210 rock 0c01a202 CD database entry follows (until terminating `.')\r\n") + kEntry),
            kEntry);
  // The closing dot line stays in the returned text, because ParseDiscEntry looks for it too.
  EXPECT_EQ(EntryTextFromReadReply("210 x\nA\r\n.\r\n"), "A\r\n.\r\n");
  EXPECT_EQ(EntryTextFromReadReply("210 rock 0c01a202 entry follows\r\n"), std::nullopt);  // nothing after it
  EXPECT_EQ(EntryTextFromReadReply("210 no line end"), std::nullopt);
  EXPECT_EQ(EntryTextFromReadReply("211 rock x\r\nTTITLE0=One\r\n"), std::nullopt);
  EXPECT_EQ(EntryTextFromReadReply("202 No match\r\n"), std::nullopt);
  EXPECT_EQ(EntryTextFromReadReply("401 rock deadbeef No such CD entry in database.\r\n"), std::nullopt);
  EXPECT_EQ(EntryTextFromReadReply(""), std::nullopt);
}

// An entry cut short (the connection dropped, a time limit) is no entry:
// titles taken from it would be empty or cut off and look whole.
TEST(EntryText, CutShortIsNone) {
  const std::string status = "210 rock 0c01a202 CD database entry follows\r\n";
  // The cuts fall after a whole line, within a title, after a dot that lacks its line end, and
  // after a line that merely begins with a dot.
  for (const char* cut : {"DTITLE=A / B\r\nTTITLE0=One\r\n", "DTITLE=A / B\r\nTTITLE0=On", "DTITLE=A / B\r\n.",
                          "DTITLE=A / B\r\n.x\r\n"}) {
    EXPECT_EQ(EntryTextFromReadReply(status + cut), std::nullopt) << cut;
    EXPECT_EQ(ParseDiscEntry(cut), std::nullopt) << cut;
  }
}

struct TitlesCase {
  const char* name;
  std::string entry;
  std::optional<std::vector<std::string>> titles;  // nothing: no entry
};

class TrackTitles : public ::testing::TestWithParam<TitlesCase> {};

TEST_P(TrackTitles, AreTheTitlesByTrackNumber) {
  const std::optional<DiscEntry> entry = ParseDiscEntry(GetParam().entry);
  // Keeps "no entry" apart from an entry without titles, which has a value holding an empty list.
  ASSERT_EQ(entry.has_value(), GetParam().titles.has_value());
  if (entry) {
    EXPECT_EQ(entry->trackTitles, *GetParam().titles);
  }
}

// The number in the key decides a title's place, and gaps below the highest number are filled with
// empty titles: TTITLE0 and TTITLE2 give three. Lines with the same key are joined before escapes
// are decoded, so a backslash ending one line and an n starting the next make a line feed. An
// unknown escape such as \x stays as written, and TTITLE100 is not accepted as a track key.
INSTANTIATE_TEST_SUITE_P(
    Entries, TrackTitles,
    ::testing::Values(
        TitlesCase{"Plain", kEntry, {{"One", "Two"}}},
        TitlesCase{"OtherLinesSkipped",
                   "# comment\r\nEXTT0=\r\nTTITLE0=One\r\nDYEAR=1999\r\nTTITLE2=\r\n.\r\n",
                   {{"One", "", ""}}},
        TitlesCase{
            "SplitTitleIsJoined", "TTITLE0=Long \r\nTTITLE0=title\r\nTTITLE1=Next\r\n.\r\n", {{"Long title", "Next"}}},
        TitlesCase{"SplitAcrossOtherLines", "TTITLE0=Sym\r\nTTITLE1=B\r\nTTITLE0=phony\r\n.\r\n", {{"Symphony", "B"}}},
        TitlesCase{"ByNumberNotByOrder", "TTITLE1=Two\r\nTTITLE0=One\r\n.\r\n", {{"One", "Two"}}},
        TitlesCase{"Escapes", "TTITLE0=a\\nb\\tc\\\\n\\x\r\n.\r\n", {{"a\nb\tc\\n\\x"}}},
        TitlesCase{"EscapeSplitOverTwoLines", "TTITLE0=a\\\r\nTTITLE0=nb\r\n.\r\n", {{"a\nb"}}},
        TitlesCase{"ValueKeepsLaterEquals", "TTITLE0=a=b\r\n.\r\n", {{"a=b"}}},
        TitlesCase{"TitleLineWithoutEquals", "TTITLE0 One\r\nTTITLE1=Two\r\n.\r\n", {{"", "Two"}}},
        TitlesCase{"KeyNotATrackNumber", "TTITLEx=No\r\nTTITLE=No\r\nXTTITLE0=No\r\nTTITLE100=No\r\n.\r\n", {{}}},
        TitlesCase{"StopsAtTheDot", "TTITLE0=One\r\n.\r\nTTITLE1=After\r\n", {{"One"}}},
        TitlesCase{"NoDotIsNoEntry", "TTITLE0=One\r\nTTITLE1=Frag", std::nullopt},
        TitlesCase{"Empty", "", std::nullopt}),
    testing::CaseName());

TEST(DiscEntry, KeepsTheDiscFieldsJoinedAndDecoded) {
  const std::string longArtist(120, 'a');  // no length rule applies
  // Both DTITLE lines have to be joined before the split: the first ends in "Sym", the second
  // brings "phony / No. 5", and the second slash belongs to the album.
  const std::optional<DiscEntry> entry = ParseDiscEntry(
      "# xmcd\r\nDISCID=0c01a202\r\nDTITLE=" + longArtist +
      " / Sym\r\nDTITLE=phony / No. 5\r\nDYEAR=1999\r\n"
      "DGENRE=Classical\r\nEXTD=Recorded\\nlive\r\nEXTD= in 1998\r\nTTITLE0=I\r\nEXTT0=Part\r\nEXTT0= one\r\n"
      "PLAYORDER=\r\n.\r\n");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->artist, longArtist);
  EXPECT_EQ(entry->album, "Symphony / No. 5");  // only the first " / " splits
  EXPECT_EQ(entry->year, "1999");
  EXPECT_EQ(entry->genre, "Classical");
  // The blank that starts the second EXTD line survives the joining; trimming the values would run
  // the words together.
  EXPECT_EQ(entry->extendedData, "Recorded\nlive in 1998");
  EXPECT_EQ(entry->trackExtendedData, (std::vector<std::string>{"Part one"}));
}

TEST(DiscTitle, SplitsAtTheFirstSpacedSlash) {
  struct Case {
    std::string text, artist, title;
  };
  // Exactly one blank on each side belongs to the separator, so further blanks stay with the
  // parts. Text without a spaced slash serves as both artist and title.
  for (const Case& c : std::vector<Case>{{"A / B", "A", "B"},
                                         {"AC/DC / Back in Black", "AC/DC", "Back in Black"},
                                         {"A / B / C", "A", "B / C"},
                                         {"A  /  B", "A ", " B"},
                                         {"Same", "Same", "Same"},
                                         {"Artist/Title", "Artist/Title", "Artist/Title"},
                                         {"", "", ""}}) {
    const DiscTitle title = SplitDiscTitle(c.text);
    EXPECT_EQ(title.artist, c.artist) << c.text;
    EXPECT_EQ(title.title, c.title) << c.text;
  }
}

}  // namespace
}  // namespace quor
