// An enhanced CD on the emulated drive: audio in the first session, a data
// track in the second, the frames between the sessions unreadable.
#include <gtest/gtest.h>

#include "emulated/emulated_commands.h"
#include "support/emulated_disc.h"

namespace quor::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using emulated::kSessionGapFrames;

// Two audio tracks of 100 frames (session 1, lead-out at 200), the data track
// of 30 frames at 200 + 11,400 = 11,600 (session 2), the disc's lead-out at 11,630.
class EnhancedCd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    emulated::SyntheticDiscOptions options = SmallDisc();
    options.dataSession = true;
    disc_ = std::make_unique<EmulatedDisc>(options);
  }
  static void TearDownTestSuite() { disc_.reset(); }

  EnhancedCd() : device_(disc_->MakeDrive()->Open(true)) {}

  static inline std::unique_ptr<EmulatedDisc> disc_;
  std::unique_ptr<platform::ScsiDevice> device_;
};

TEST_F(EnhancedCd, TheImageKnowsItsSessions) {
  const auto& tracks = disc_->Image().Tracks();
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[1].session, 1);
  EXPECT_EQ(tracks[1].length, 100u);  // up to session 1's lead-out, not through the gap
  EXPECT_EQ(tracks[2].session, 2);
  EXPECT_EQ(tracks[2].start, 200 + kSessionGapFrames);
  EXPECT_EQ(disc_->Image().LeadOut(), 11630u);
  EXPECT_EQ(disc_->Image().LastSession(), 2);
  EXPECT_FALSE(disc_->Image().InSessionGap(199));
  EXPECT_TRUE(disc_->Image().InSessionGap(200));
  EXPECT_TRUE(disc_->Image().InSessionGap(11599));
  EXPECT_FALSE(disc_->Image().InSessionGap(11600));
}

TEST_F(EnhancedCd, SessionInformationNamesTheLastSessionAndItsFirstTrack) {
  // 11,600 frames is 11,750 with the lead-in: 2:36:50.
  const CommandResult msf = SendCommand(*device_, ReadTocCdb(true, 0, 804, 1), 804);
  ASSERT_EQ(msf.status, 0);
  EXPECT_EQ(Bytes(msf.data.begin(), msf.data.begin() + 12), (Bytes{0, 10, 1, 2, 0, 0x14, 3, 0, 0, 2, 36, 50}));
  const CommandResult block = SendCommand(*device_, ReadTocCdb(false, 0, 804, 1), 804);
  EXPECT_EQ(Bytes(block.data.begin(), block.data.begin() + 12), (Bytes{0, 10, 1, 2, 0, 0x14, 3, 0, 0, 0, 0x2D, 0x50}));
}

TEST_F(EnhancedCd, TheTableOfContentsPutsTheDataTrackAfterTheGap) {
  const CommandResult toc = SendCommand(*device_, ReadTocCdb(false), 804);
  ASSERT_EQ(toc.status, 0);
  EXPECT_EQ(Bytes(toc.data.begin(), toc.data.begin() + 36),
            (Bytes{0, 34,  1, 3,    0, 0x10, 1, 0, 0,    0,    0, 0,    0,    0x10, 2, 0, 0,    0,
                   0, 100, 0, 0x14, 3, 0,    0, 0, 0x2D, 0x50, 0, 0x14, 0xAA, 0,    0, 0, 0x2D, 0x6E}));
}

struct GapRead {
  const char* name;
  std::uint32_t lba;
  std::uint32_t count;
  bool refused;
};

class EnhancedCdReads : public EnhancedCd, public ::testing::WithParamInterface<GapRead> {};

// A read touching the gap is refused whole as an address outside the disc
// (5/21/00), the buffer left as it was.
TEST_P(EnhancedCdReads, ReadsTouchingTheGapAreRefusedWhole) {
  const GapRead& c = GetParam();
  const CommandResult read = SendCommand(*device_, ReadCdCdb(c.lba, c.count, 0xF8), c.count * emulated::kFrameBytes);
  EXPECT_EQ(read.result, 0u);
  if (!c.refused) {
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.data, Frames(disc_->Image(), c.lba, c.count));
    return;
  }
  EXPECT_EQ(read.status, 2);
  EXPECT_EQ(read.senseKey, 0x05);
  EXPECT_EQ(read.asc, 0x21);
  EXPECT_EQ(read.ascq, 0x00);
  EXPECT_EQ(read.data, Bytes(read.data.size(), kUntouched));
}

INSTANTIATE_TEST_SUITE_P(Cases, EnhancedCdReads,
                         ::testing::Values(GapRead{"LastAudioFrames", 190, 10, false},
                                           GapRead{"RunningIntoTheGap", 195, 10, true},
                                           GapRead{"InsideTheGap", 5000, 1, true},
                                           GapRead{"RunningOutOfTheGap", 11599, 2, true},
                                           GapRead{"DataSession", 11600, 30, false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quor::testing
