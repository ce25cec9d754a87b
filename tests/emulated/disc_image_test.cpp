// Disc images from cue sheets: what is read from a sheet and its BIN, and the
// sheets that are refused.
#include "emulated/disc_image.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/emulated_disc.h"

namespace quor::testing {
namespace {

using emulated::DiscImage;
using emulated::kFrameBytes;

// Writes a sheet and its BIN into a folder of the test's own. The BIN is always called disc.bin,
// so a sheet naming another file refers to one that does not exist.
class DiscImageLoad : public ::testing::Test {
 protected:
  // Returns the sheet's path for DiscImage::Load. `extraBytes` adds a partial frame at the end of
  // the BIN.
  std::filesystem::path Write(const std::string& cue, std::size_t binFrames, std::size_t extraBytes = 0) {
    std::ofstream(directory_.Path() / "disc.cue") << cue;
    std::vector<char> bin(binFrames * kFrameBytes + extraBytes);
    // Each byte holds its frame's number modulo 256, so the first byte of a frame tells which one
    // was read: 199 in frame 199, and 0 again in frame 256.
    for (std::size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<char>(i / kFrameBytes);
    std::ofstream(directory_.Path() / "disc.bin", std::ios::binary)
        .write(bin.data(), static_cast<std::streamsize>(bin.size()));
    return directory_.Path() / "disc.cue";
  }

  TemporaryDirectory directory_;
};

TEST_F(DiscImageLoad, TracksStartAtIndex01AndRunToTheNextTrack) {
  // The sheet begins with a byte order mark and a REM line, and its tracks start at 3, none of
  // which may stop it from loading.
  const auto cue = Write(
      "\xEF\xBB\xBFREM a sheet as ripping programs write it\n"
      "FILE \"disc.bin\" BINARY\n"
      "  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n"
      "  TRACK 04 AUDIO\n    INDEX 00 00:01:00\n    INDEX 01 00:01:10\n"
      "  TRACK 05 MODE2/2352\n    INDEX 01 00:02:00\n",
      200);
  std::string error;
  const auto image = DiscImage::Load(cue, &error);
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->Tracks().size(), 3u);
  const auto& t = image->Tracks();
  // The pregap of track 4 (INDEX 00) belongs to track 3, as the table of contents counts it.
  EXPECT_EQ((std::vector<int>{t[0].number, t[1].number, t[2].number}), (std::vector<int>{3, 4, 5}));
  // Times are mm:ss:ff with 75 frames to the second: 00:01:10 is 75 + 10 = 85 and 00:02:00 is 150.
  EXPECT_EQ((std::vector<std::uint32_t>{t[0].start, t[1].start, t[2].start}), (std::vector<std::uint32_t>{0, 85, 150}));
  // Each track runs to the start of the next and the last one to the end of the BIN: 85 - 0, 150 -
  // 85 and 200 - 150.
  EXPECT_EQ((std::vector<std::uint32_t>{t[0].length, t[1].length, t[2].length}),
            (std::vector<std::uint32_t>{85, 65, 50}));
  EXPECT_TRUE(t[1].audio);
  EXPECT_FALSE(t[2].audio);
  EXPECT_EQ(t[2].dataMode, 2);
  EXPECT_EQ(image->LeadOut(), 200u);
  EXPECT_EQ(image->Frame(199)[0], 199);
  EXPECT_EQ(image->Frame(200)[0], 0);  // past the lead-out: zeros
  // Frame 149 is the last one of the second track. The pointers are compared, so TrackAt has to
  // return the element of Tracks() itself and not a copy.
  EXPECT_EQ(image->TrackAt(149), &t[1]);
  EXPECT_EQ(image->TrackAt(200), nullptr);
}

// INDEX 01 02:32:60 is (2 * 60 + 32) * 75 + 60 = 11,460. The gap before a new session takes 11,400
// frames of that, which leaves 60 for track 1.
TEST_F(DiscImageLoad, RemSessionStartsASessionAndTheTrackBeforeItEndsAtItsLeadOut) {
  // Track 2 starts 11,460 frames after track 1: 60 frames of audio, then the gap.
  const auto cue =
      Write("FILE \"disc.bin\" BINARY\nREM SESSION 01\n" + std::string("  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n") +
                "REM SESSION 02\n  TRACK 02 MODE1/2352\n    INDEX 01 02:32:60\n",
            11470);
  std::string error;
  const auto image = DiscImage::Load(cue, &error);
  ASSERT_TRUE(image) << error;
  const auto& t = image->Tracks();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].session, 1);
  EXPECT_EQ(t[0].length, 60u);
  EXPECT_EQ(t[1].session, 2);
  EXPECT_EQ(t[1].start, 11460u);
  // The BIN has 11,470 frames, so 10 remain for the second session's track.
  EXPECT_EQ(t[1].length, 10u);
  // Frame 60 is the first after track 1's audio: it belongs to no track, yet it lies inside the
  // image, in the gap.
  EXPECT_EQ(image->TrackAt(60), nullptr);
  EXPECT_TRUE(image->InSessionGap(60));
  EXPECT_EQ(image->FirstTrackOfLastSession(), &t[1]);
}

// `says` is only a part of the expected error, enough to show that the sheet was refused for the
// intended reason and not for another one.
struct BadSheet {
  const char* name;
  std::string cue;
  std::size_t binFrames;
  std::size_t extraBytes;
  const char* says;
};

class DiscImageBad : public DiscImageLoad, public ::testing::WithParamInterface<BadSheet> {};

// Load has to return nothing and fill in the error; checking the text keeps a case from passing
// because of some unrelated failure.
TEST_P(DiscImageBad, IsRefusedWithAClearError) {
  const BadSheet& c = GetParam();
  std::string error;
  EXPECT_FALSE(DiscImage::Load(Write(c.cue, c.binFrames, c.extraBytes), &error));
  EXPECT_NE(error.find(c.says), std::string::npos) << error;
}

// A valid first track that many of the cases share, so that only the lines around it are at fault.
const std::string kTrack1 = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";

// The BIN lengths are chosen so that just the intended rule is broken. SessionsWithAGap starts its
// second track at 13,500 of 13,600 frames, leaving room for the session gap, so only the number 03
// is wrong. SessionGapTooShort starts at 750 of 800, inside the BIN but well short of 11,400
// frames. TrackPastTheEnd starts at frame 75 of a BIN with 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscImageBad,
    ::testing::Values(
        BadSheet{"TwoFiles",
                 "FILE \"disc.bin\" BINARY\n" + kTrack1 +
                     "FILE \"disc.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
                 10, 0, "exactly one FILE"},
        BadSheet{"Wave", "FILE \"disc.bin\" WAVE\n" + kTrack1, 10, 0, "BINARY"},
        BadSheet{"Pregap", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n",
                 10, 0, "PREGAP"},
        BadSheet{"CookedMode", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n", 10, 0,
                 "MODE1/2352"},
        BadSheet{"NoIndex", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n", 10, 0, "has no INDEX 01"},
        BadSheet{"Garbage", "this is no cue sheet\n", 10, 0, "exactly one FILE"},
        BadSheet{"MissingBin", "FILE \"other.bin\" BINARY\n" + kTrack1, 10, 0, "other.bin: cannot open"},
        BadSheet{"AbsoluteBin", "FILE \"/etc/passwd\" BINARY\n" + kTrack1, 10, 0, "relative to the cue sheet"},
        BadSheet{"BinOutsideFolder", "FILE \"../disc.bin\" BINARY\n" + kTrack1, 10, 0, "cue sheet's folder"},
        BadSheet{"PartialFrame", "FILE \"disc.bin\" BINARY\n" + kTrack1, 10, 100, "whole number of 2352-byte frames"},
        BadSheet{"TrackPastTheEnd",
                 "FILE \"disc.bin\" BINARY\n" + kTrack1 + "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n", 10, 0,
                 "past the end"},
        BadSheet{"TracksOutOfOrder",
                 "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:05\n  TRACK 02 AUDIO\n    INDEX 01 "
                 "00:00:02\n",
                 10, 0, "starts before"},
        BadSheet{"SessionsWithAGap",
                 "FILE \"disc.bin\" BINARY\n" + kTrack1 + "REM SESSION 03\n  TRACK 02 AUDIO\n    INDEX 01 03:00:00\n",
                 13600, 0, "sessions must run from 1"},
        BadSheet{"FirstSessionNotOne", "FILE \"disc.bin\" BINARY\nREM SESSION 02\n" + kTrack1, 10, 0,
                 "sessions must run from 1"},
        BadSheet{"SessionNumberMissing", "FILE \"disc.bin\" BINARY\nREM SESSION\n" + kTrack1, 10, 0,
                 "REM SESSION needs"},
        BadSheet{
            "SessionGapTooShort",
            "FILE \"disc.bin\" BINARY\n" + kTrack1 + "REM SESSION 02\n  TRACK 02 MODE1/2352\n    INDEX 01 00:10:00\n",
            800, 0, "gap between sessions"},
        BadSheet{"TrackNumbersWithAGap",
                 "FILE \"disc.bin\" BINARY\n" + kTrack1 + "  TRACK 03 AUDIO\n    INDEX 01 00:00:05\n", 10, 0,
                 "without gaps"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(DiscImageFromMemory, CopiesShareTheBytes) {
  // One audio track, number 1, from frame 0 and 2 frames long, over 2 * 2352 + 7 = 4711 bytes.
  const DiscImage image = DiscImage::FromMemory({{1, true, 0, 2}}, std::vector<std::uint8_t>(2 * kFrameBytes + 7, 1));
  const DiscImage copy = image;
  EXPECT_EQ(copy.LeadOut(), 2u);  // the partial frame is not part of the disc
  // The same address means that copying an image does not duplicate its bytes, which matters for
  // whole discs.
  EXPECT_EQ(copy.Bytes().data(), image.Bytes().data());
}

}  // namespace
}  // namespace quor::testing
