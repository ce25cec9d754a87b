// Cue sheets at the edges of what a disc can hold: the track count, the times
// of INDEX lines, and BINs longer than a drive can address. The sheets refused
// here are refused before libcue parses them (it leaks what it built of a
// sheet it fails on), so the sanitizer build's leak check covers them too.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <ostream>

#include "emulated/disc_image.h"
#include "support/emulated_disc.h"

namespace quor::testing {
namespace {

using emulated::DiscImage;
using emulated::kFrameBytes;
using emulated::kMaxImageFrames;

class DiscImageLimits : public ::testing::Test {
 protected:
  std::filesystem::path Cue(const std::string& text) {
    std::ofstream(directory_.Path() / "disc.cue") << text;
    return directory_.Path() / "disc.cue";
  }
  // A BIN of `bytes` bytes that holds no data: sparse, it costs no disk.
  // False when the file system cannot hold a file that large.
  bool SparseBin(std::uint64_t bytes) {
    const std::filesystem::path bin = directory_.Path() / "disc.bin";
    std::ofstream{bin};
    return ::truncate(bin.c_str(), static_cast<off_t>(bytes)) == 0;
  }

  TemporaryDirectory directory_;
};

// A sheet of `tracks` audio tracks numbered from 1, a frame apart.
std::string Sheet(int tracks) {
  std::string text = "FILE \"disc.bin\" BINARY\n";
  for (int i = 0; i < tracks; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 00:%02d:%02d\n", i + 1, i / 75, i % 75);
    text += line;
  }
  return text;
}

TEST_F(DiscImageLimits, NinetyNineTracksAreADisc) {
  ASSERT_TRUE(SparseBin(200 * kFrameBytes));
  const std::string text = Sheet(99);
  std::string error;
  const auto image = DiscImage::Load(Cue(text), &error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->Tracks().size(), 99u);
  EXPECT_EQ(image->Tracks().back().number, 99);
}

TEST_F(DiscImageLimits, AHundredTracksAreRefusedWithTheirCount) {
  ASSERT_TRUE(SparseBin(200 * kFrameBytes));
  std::string error;
  EXPECT_FALSE(DiscImage::Load(Cue(Sheet(100)), &error));
  EXPECT_NE(error.find("needs 1 to 99 tracks, found 100"), std::string::npos) << error;
}

TEST_F(DiscImageLimits, ABinUpToTheLastTimeIsADisc) {
  ASSERT_TRUE(SparseBin(std::uint64_t{kMaxImageFrames} * kFrameBytes));
  std::string error;
  const auto image = DiscImage::Load(Cue(Sheet(1)), &error);
  ASSERT_TRUE(image) << error;
  // The lead-out's time, counted from the 2-second lead-in, is 99:59:74.
  EXPECT_EQ(image->LeadOut() + 150, (99u * 60 + 59) * 75 + 74);
}

struct LongBin {
  const char* name;
  std::uint64_t frames;
};

void PrintTo(const LongBin& c, std::ostream* os) { *os << c.name; }

class DiscImageTooLong : public DiscImageLimits, public ::testing::WithParamInterface<LongBin> {};

TEST_P(DiscImageTooLong, IsRefusedWithItsLength) {
  if (!SparseBin(GetParam().frames * kFrameBytes)) GTEST_SKIP() << "the file system holds no file this large";
  std::string error;
  EXPECT_FALSE(DiscImage::Load(Cue(Sheet(1)), &error));
  EXPECT_NE(error.find("holds " + std::to_string(GetParam().frames) + " frames, more than a disc can address"),
            std::string::npos)
      << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscImageTooLong,
                         ::testing::Values(LongBin{"OneFramePastTheLastTime", kMaxImageFrames + 1},
                                           LongBin{"TwentyMillionFrames", 20'000'000},
                                           // 10 TB: its frame count does not fit 32 bits.
                                           LongBin{"TenTerabytes", 10'000'000'000'000 / kFrameBytes}),
                         [](const auto& param) { return std::string(param.param.name); });

// What libcue fails on but a sheet written elsewhere holds: line ends of
// another system, tabs, no line feed after the last line.
TEST_F(DiscImageLimits, SheetsWithOtherBlanksAreRead) {
  ASSERT_TRUE(SparseBin(10 * kFrameBytes));
  for (const std::string text : {"FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:02\r\n",
                                 "FILE\t\"disc.bin\"\tBINARY\n\tTRACK\t01\tAUDIO\n\t\tINDEX\t01\t00:00:02\n",
                                 "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:02"}) {
    std::string error;
    const auto image = DiscImage::Load(Cue(text), &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->Tracks().at(0).start, 2u);
  }
}

struct BadLine {
  const char* name;
  std::string cue;
  const char* says;
};

void PrintTo(const BadLine& c, std::ostream* os) { *os << c.name; }

class DiscImageBadLine : public DiscImageLimits, public ::testing::WithParamInterface<BadLine> {};

TEST_P(DiscImageBadLine, IsRefusedNamingTheLine) {
  ASSERT_TRUE(SparseBin(10 * kFrameBytes));
  std::string error;
  EXPECT_FALSE(DiscImage::Load(Cue(GetParam().cue), &error));
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

const std::string kHead = "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n";

std::string WithTime(const std::string& time) { return kHead + "    INDEX 01 " + time + "\n"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, DiscImageBadLine,
    ::testing::Values(
        BadLine{"NegativeMinutes", WithTime("-1:00:00"), "line 3: INDEX needs a time mm:ss:ff"},
        BadLine{"Frame75", WithTime("00:00:75"), "line 3: INDEX needs a time mm:ss:ff"},
        BadLine{"Frame80", WithTime("00:00:80"), "(seconds 0 to 59, frames 0 to 74, no sign), not \"00:00:80\""},
        BadLine{"Second60", WithTime("00:60:00"), "line 3: INDEX needs a time"},
        BadLine{"PlusSign", WithTime("+0:00:00"), "line 3: INDEX needs a time"},
        BadLine{"ThreeDigitMinutes", WithTime("100:00:00"), "line 3: INDEX needs a time"},
        BadLine{"TwoParts", WithTime("00:00"), "line 3: INDEX needs a time"},
        BadLine{"EmptyPart", WithTime("00::00"), "line 3: INDEX needs a time"},
        BadLine{"Letters", WithTime("00:0x:00"), "line 3: INDEX needs a time"},
        BadLine{"NoTime", kHead + "    INDEX 01\n", "line 3: INDEX needs a time"},
        BadLine{"WordsAfterTheTime", WithTime("00:00:00 and more"), "line 3: INDEX needs a time"},
        BadLine{"BadTimeOfAnIndex00", kHead + "    INDEX 00 00:00:99\n    INDEX 01 00:00:01\n",
                "line 3: INDEX needs a time"},
        BadLine{"UnknownMode", kHead + "    INDEX 01 00:00:00\n  TRACK 02 VIDEO\n    INDEX 01 00:00:02\n",
                "line 4: only AUDIO, MODE1/2352 and MODE2/2352"},
        BadLine{"TrackWithoutMode", "FILE \"disc.bin\" BINARY\n  TRACK 01\n    INDEX 01 00:00:00\n",
                "line 2: only AUDIO"},
        BadLine{"LowerCaseKeyword", kHead + "    index 01 00:00:00\n",
                "line 3: keywords must be written in upper case"},
        BadLine{"LowerCaseMode", "FILE \"disc.bin\" BINARY\n  TRACK 01 audio\n    INDEX 01 00:00:00\n",
                "line 2: only AUDIO"},
        BadLine{"TrackNumberNotANumber", "FILE \"disc.bin\" BINARY\n  TRACK AB AUDIO\n    INDEX 01 00:00:00\n",
                "track 1: track numbers must run 1 to 99"},
        BadLine{"NoTracks", "FILE \"disc.bin\" BINARY\n", "needs 1 to 99 tracks, found 0"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quor::testing
