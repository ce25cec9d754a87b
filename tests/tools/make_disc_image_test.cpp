// The disc-image maker: what it writes loads back with the tracks and bytes
// it was asked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "emulated/disc_image.h"
#include "emulated/synthetic_disc.h"
#include "support/emulated_disc.h"

namespace quor::testing {
namespace {

using emulated::DiscImage;
using emulated::kFrameBytes;
using emulated::SyntheticDiscOptions;

// Copies the frame into a vector, which the tests can compare with == and keep in a std::set.
std::vector<std::uint8_t> FrameBytes(const DiscImage& image, std::uint32_t lba) {
  const auto frame = image.Frame(lba);
  return {frame.begin(), frame.end()};
}

TEST(SyntheticDisc, WrittenImageLoadsBackAsMadeInMemory) {
  const SyntheticDiscOptions options{.audioTracks = 3,
                                     .trackFrames = 40,
                                     .silenceStartFrames = 2,
                                     .dataTrack = true,
                                     .dataTrackFrames = 12,
                                     .seed = 5};
  const EmulatedDisc disc(options);
  std::string error;
  const auto memory = emulated::MakeSyntheticDisc(options, &error);
  ASSERT_TRUE(memory) << error;
  const auto& tracks = disc.Image().Tracks();
  ASSERT_EQ(tracks.size(), 4u);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    EXPECT_EQ(tracks[i].number, static_cast<int>(i + 1));
    // Tracks follow each other without a gap: they start at 0, 40, 80 and, for the data track,
    // 120, whose 12 frames put the lead-out at 132.
    EXPECT_EQ(tracks[i].start, 40 * i);
    EXPECT_EQ(tracks[i].length, i < 3 ? 40u : 12u);
    EXPECT_EQ(tracks[i].audio, i < 3);
  }
  EXPECT_EQ(disc.Image().LeadOut(), 132u);
  // With both ends given, std::equal compares the lengths too, so an image that lost its tail
  // fails even if the rest agrees.
  EXPECT_TRUE(std::equal(disc.Image().Bytes().begin(), disc.Image().Bytes().end(), memory->Bytes().begin(),
                         memory->Bytes().end()));
}

TEST(SyntheticDisc, AudioStartsInSilenceAndNoTwoFramesAreAlike) {
  const SyntheticDiscOptions options{.audioTracks = 2, .trackFrames = 30, .silenceStartFrames = 3};
  std::string error;
  const auto image = emulated::MakeSyntheticDisc(options, &error);
  ASSERT_TRUE(image) << error;
  const std::vector<std::uint8_t> silence(kFrameBytes, 0);
  std::set<std::vector<std::uint8_t>> sounding;
  for (std::uint32_t lba = 0; lba < image->LeadOut(); ++lba) {
    // Each track has its own silence: of the 60 frames, 0 to 2 and 30 to 32. The check works both
    // ways, so a sounding frame of nothing but zeros fails as well.
    const bool silent = lba % 30 < 3;
    EXPECT_EQ(FrameBytes(*image, lba) == silence, silent) << lba;
    if (!silent) sounding.insert(FrameBytes(*image, lba));
  }
  // The set drops duplicates, so 2 tracks of 30 - 3 = 27 sounding frames give 54 entries only if
  // no two are alike.
  EXPECT_EQ(sounding.size(), 2u * 27);
}

TEST(SyntheticDisc, TheSeedDecidesTheNoise) {
  std::string error;
  const auto first = emulated::MakeSyntheticDisc({.audioTracks = 1, .trackFrames = 2, .seed = 1}, &error);
  const auto again = emulated::MakeSyntheticDisc({.audioTracks = 1, .trackFrames = 2, .seed = 1}, &error);
  const auto other = emulated::MakeSyntheticDisc({.audioTracks = 1, .trackFrames = 2, .seed = 2}, &error);
  EXPECT_EQ(FrameBytes(*first, 1), FrameBytes(*again, 1));
  // Frame 1 has to be a sounding one: silence is the same zeros whatever the seed.
  EXPECT_NE(FrameBytes(*first, 1), FrameBytes(*other, 1));
}

TEST(SyntheticDisc, DataFramesHaveSyncAndTheirAddress) {
  std::string error;
  // The data track starts at lba 4425. The test takes its second frame, so an address that did not
  // advance would show: 4426 plus the 150 frames before lba 0 is 4576 = 60 * 75 + 75 + 1, one
  // minute, one second and one frame.
  const auto image = emulated::MakeSyntheticDisc(
      {.audioTracks = 1, .trackFrames = 4425, .dataTrack = true, .dataTrackFrames = 2}, &error);
  ASSERT_TRUE(image) << error;
  const std::vector<std::uint8_t> frame = FrameBytes(*image, 4426);
  const std::vector<std::uint8_t> sync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 12), sync);
  // Frame 4426 is 4576 frames from the start of the lead-in: 01:01:01, in BCD, mode 1.
  EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + 12, frame.begin() + 16),
            (std::vector<std::uint8_t>{0x01, 0x01, 0x01, 0x01}));
  // The data proper follows 12 sync and 4 header bytes; the text fills its first 20 bytes.
  EXPECT_EQ(std::string(frame.begin() + 16, frame.begin() + 36), "SYNTHETIC DATA TRACK");
}

// A disc that cannot be made. Options a case leaves out keep their defaults; `says` is only a part
// of the expected message.
struct BadDisc {
  const char* name;
  SyntheticDiscOptions options;
  const char* says;
};

class SyntheticDiscBad : public ::testing::TestWithParam<BadDisc> {};

// A refusal is an empty result plus a message. An empty message fails too, since `says` is not
// found in it.
TEST_P(SyntheticDiscBad, IsRefused) {
  std::string error;
  EXPECT_FALSE(emulated::MakeSyntheticDisc(GetParam().options, &error));
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

// With 99 audio tracks the data track is the hundredth. 99 * 5000 = 495000 frames run past the
// 450000 (100 * 60 * 75) that addresses up to 99:59:74 can count. `name` ends the test's name, so
// it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyntheticDiscBad,
    ::testing::Values(
        BadDisc{"NoTrack", {.audioTracks = 0}, "1 to 99 tracks"},
        BadDisc{"HundredTracks", {.audioTracks = 100}, "1 to 99 tracks"},
        BadDisc{"HundredWithData", {.audioTracks = 99, .dataTrack = true}, "1 to 99 tracks"},
        BadDisc{"EmptyTrack", {.audioTracks = 1, .trackFrames = 0}, "at least one frame"},
        BadDisc{"SilenceLongerThanTrack",
                {.audioTracks = 1, .trackFrames = 5, .silenceStartFrames = 6},
                "longer than the track"},
        BadDisc{"DataSessionWithoutDataTrack", {.audioTracks = 2, .dataSession = true}, "needs the data track"},
        BadDisc{"DataSessionWithoutAudio",
                {.audioTracks = 0, .dataTrack = true, .dataSession = true},
                "needs the data track"},
        BadDisc{"PastHundredMinutes", {.audioTracks = 99, .trackFrames = 5000}, "99:59:74"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MakeDiscImageProgram, WritesAnImageThatLoads) {
  const TemporaryDirectory directory;
  const std::string program = std::string(QUOR_BINARY_DIR) + "/tools/quor-make-image";
  const std::string stem = (directory.Path() / "demo").string();
  // A shell runs this, so the path is quoted in case it holds a blank. The numbers must match
  // those of `expected` below.
  const std::string command =
      program + " --tracks 2 --frames 20 --silence-start-frames 4 --data-track --data-frames 5 --seed 3 '" + stem +
      "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::string error;
  const auto image = DiscImage::Load(stem + ".cue", &error);
  ASSERT_TRUE(image) << error;
  const auto expected = emulated::MakeSyntheticDisc({.audioTracks = 2,
                                                     .trackFrames = 20,
                                                     .silenceStartFrames = 4,
                                                     .dataTrack = true,
                                                     .dataTrackFrames = 5,
                                                     .seed = 3},
                                                    &error);
  ASSERT_EQ(image->Tracks().size(), 3u);
  EXPECT_FALSE(image->Tracks()[2].audio);
  EXPECT_TRUE(
      std::equal(image->Bytes().begin(), image->Bytes().end(), expected->Bytes().begin(), expected->Bytes().end()));

  const std::string enhanced = (directory.Path() / "enhanced").string();
  // --data-session alone also brings the data track, whereas MakeSyntheticDisc refuses dataSession
  // without dataTrack.
  ASSERT_EQ(
      std::system(
          (program + " --tracks 2 --frames 20 --data-session --data-frames 5 '" + enhanced + "' > /dev/null").c_str()),
      0);
  const auto session = DiscImage::Load(enhanced + ".cue", &error);
  ASSERT_TRUE(session) << error;
  ASSERT_EQ(session->Tracks().size(), 3u);
  EXPECT_EQ(session->Tracks()[2].session, 2);
  // The second session starts after 2 * 20 = 40 audio frames and the gap, which is not counted in
  // the last audio track's length.
  EXPECT_EQ(session->Tracks()[2].start, 40 + emulated::kSessionGapFrames);
  EXPECT_FALSE(session->Tracks()[2].audio);
  EXPECT_EQ(session->Tracks()[1].length, 20u);

  EXPECT_NE(std::system((program + " --tracks 0 '" + stem + "' 2> /dev/null").c_str()), 0);
  EXPECT_NE(std::system((program + " 2> /dev/null").c_str()), 0);
}

}  // namespace
}  // namespace quor::testing
