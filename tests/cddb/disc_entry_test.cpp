#include "cddb/replies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quor {
namespace {

constexpr const char* kEntry = "DTITLE=A / B\r\nTTITLE0=One\r\nTTITLE1=Two\r\n.\r\n";

TEST(EntryText, IsEverythingAfterThe210Line) {
  EXPECT_EQ(EntryTextFromReadReply(std::string("210 rock 0c01a202 CD database entry follows (until terminating `.')\r\n") +
                                   kEntry),
            kEntry);
  EXPECT_EQ(EntryTextFromReadReply("210 x\nA"), "A");
  EXPECT_EQ(EntryTextFromReadReply("210 rock 0c01a202 entry follows\r\n"), std::nullopt);  // nothing after it
  EXPECT_EQ(EntryTextFromReadReply("210 no line end"), std::nullopt);
  EXPECT_EQ(EntryTextFromReadReply("211 rock x\r\nTTITLE0=One\r\n"), std::nullopt);
  EXPECT_EQ(EntryTextFromReadReply("202 No match\r\n"), std::nullopt);
  EXPECT_EQ(EntryTextFromReadReply("401 rock deadbeef No such CD entry in database.\r\n"), std::nullopt);
  EXPECT_EQ(EntryTextFromReadReply(""), std::nullopt);
}

struct ScanCase {
  const char* name;
  std::string entry;
  std::vector<std::string> titles;
};

class TrackTitles : public ::testing::TestWithParam<ScanCase> {};

TEST_P(TrackTitles, AreTheTitleLinesInOrder) { EXPECT_EQ(ScanTrackTitles(GetParam().entry), GetParam().titles); }

INSTANTIATE_TEST_SUITE_P(
    Entries, TrackTitles,
    ::testing::Values(
        ScanCase{"Plain", kEntry, {"One", "Two"}},
        ScanCase{"OtherLinesSkipped", "# comment\r\nEXTT0=\r\nTTITLE0=One\r\nDYEAR=1999\r\nTTITLE12=\r\n.\r\n", {"One", ""}},
        ScanCase{"SplitTitleTakesTwoPlaces", "TTITLE0=Long \r\nTTITLE0=title\r\nTTITLE1=Next\r\n.\r\n",
                 {"Long ", "title", "Next"}},
        ScanCase{"ValueKeepsLaterEquals", "TTITLE0=a=b\r\n", {"a=b"}},
        ScanCase{"TitleLineWithoutEquals", "TTITLE0 One\r\nTTITLE1=Two\r\n", {"Two"}},
        ScanCase{"StopsAtTheDot", "TTITLE0=One\r\n.\r\nTTITLE1=After\r\n", {"One"}},
        ScanCase{"NoDotLastFragmentDropped", "TTITLE0=One\r\nTTITLE1=Frag", {"One"}},
        ScanCase{"Empty", "", {}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quor
