// Frames the emulated drive cannot read (the option `medium-errors`): every
// read command delivers the frames before the first bad one and fails with a
// medium error naming it.
#include <gtest/gtest.h>

#include "emulated/emulated_commands.h"
#include "emulated/emulated_drive.h"
#include "support/emulated_disc.h"

namespace quor::testing {
namespace {

using emulated::DataDirection;
using emulated::EmulatedDriveOptions;
using emulated::kFrameBytes;

// Reads across frames marked bad, first by ExecuteCdb, which shows the drive's own byte counts and
// sense, then through a handle with and without the bounce copy. The parameterised test cuts the
// buffer at the first bad frame: the part before it must match the image and the rest must still
// hold kUntouched. WithErrors switches on READ CD, D8h and D4h after parsing, so its choice
// replaces any `reads` in the text and one set of cases can cover the three commands.
EmulatedDriveOptions WithErrors(const char* text) {
  std::string error;
  auto options = EmulatedDriveOptions::Parse(text, &error);
  EXPECT_TRUE(options) << error;
  options->reads = emulated::kReadCd | emulated::kReadD8 | emulated::kReadD4;
  return *options;
}

struct ErrorRead {
  const char* name;
  std::vector<std::uint8_t> cdb;
  // lba and count repeat what cdb asks for and must agree with it, because the test works out its
  // expectations from them and does not decode the command.
  std::uint32_t lba;
  std::uint32_t count;
  std::uint32_t firstBad;  // == lba + count: none
};

class EmulatedDriveMediumErrors : public SmallDiscSuite, public ::testing::WithParamInterface<ErrorRead> {};

TEST_P(EmulatedDriveMediumErrors, FramesBeforeTheBadOneArriveAndTheErrorNamesIt) {
  const ErrorRead& c = GetParam();
  auto drive = Drive(WithErrors("medium-errors=50+60-62+180"));
  std::vector<std::uint8_t> buffer(c.count * kFrameBytes, kUntouched);
  const emulated::DriveAnswer answer = drive->ExecuteCdb(c.cdb, DataDirection::In, buffer);
  // For a read of 10 frames at 45 with frame 50 bad this is 5, so 11760 bytes arrive and the
  // residual is another 11760. A read that starts on a bad frame gives 0 and an untouched buffer.
  const std::uint32_t good = c.firstBad - c.lba;
  const auto goodBytes = static_cast<std::ptrdiff_t>(good * kFrameBytes);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + goodBytes), Frames(Image(), c.lba, good));
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + goodBytes, buffer.end()),
            std::vector<std::uint8_t>(buffer.size() - static_cast<std::size_t>(goodBytes), kUntouched));
  EXPECT_EQ(answer.transferred, good * kFrameBytes);
  EXPECT_EQ(answer.residual, (c.count - good) * kFrameBytes);
  // Without a bad frame in the range there is no sense to look at.
  if (good == c.count) {
    EXPECT_EQ(answer.status, 0);
    return;
  }
  EXPECT_EQ(answer.status, 2);
  EXPECT_EQ(answer.sense[0], 0xF0);  // fixed format, the information field valid
  EXPECT_EQ(answer.SenseKey(), 0x03);
  EXPECT_EQ(answer.Asc(), 0x11);
  EXPECT_EQ(answer.Ascq(), 0x05);
  // Bytes 3 to 6 are the information field, big-endian: the address of the bad frame on the disc,
  // not its offset in the request.
  EXPECT_EQ(static_cast<std::uint32_t>(answer.sense[3] << 24 | answer.sense[4] << 16 | answer.sense[5] << 8 |
                                       answer.sense[6]),
            c.firstBad);
}

// The bad frames are 50, 60 to 62 and 180. Reading 40 to 49 stops just short of one, a start at 61
// must name 61 and not the run's first frame, and 200 to 209 lies beyond them all.
INSTANTIATE_TEST_SUITE_P(Cases, EmulatedDriveMediumErrors,
                         ::testing::Values(ErrorRead{"ReadCdBeforeTheError", ReadCdCdb(40, 10), 40, 10, 50},
                                           ErrorRead{"ReadCdAcrossTheError", ReadCdCdb(45, 10), 45, 10, 50},
                                           ErrorRead{"ReadCdStartingOnARun", ReadCdCdb(61, 5), 61, 5, 61},
                                           ErrorRead{"D8AcrossARun", ReadD8Cdb(55, 10), 55, 10, 60},
                                           ErrorRead{"D4AcrossTheError", ReadD4Cdb(48, 4), 48, 4, 50},
                                           ErrorRead{"DataTrackUnaffectedBeforeIt", ReadCdCdb(200, 10, 0xF8), 200, 10,
                                                     210}),
                         [](const auto& param) { return std::string(param.param.name); });

// Has no parameter although its fixture can carry one, so GetParam must not be called here.
TEST_F(EmulatedDriveMediumErrors, ThroughAHandleWithBounceTheWholeBufferIsZeros) {
  auto plain = Drive(WithErrors("medium-errors=50"))->Open(true);
  const CommandResult partial = SendCommand(*plain, ReadCdCdb(48, 4), 4 * kFrameBytes);
  EXPECT_EQ(partial.result, 0u);
  EXPECT_EQ(partial.senseKey, 0x03);
  // Frames 48 and 49 come before the bad one and arrive: 4704 bytes. With the bounce copy below
  // even these two are lost.
  EXPECT_EQ(std::vector<std::uint8_t>(partial.data.begin(), partial.data.begin() + 2 * kFrameBytes),
            Frames(Image(), 48, 2));

  auto bounced = Drive(WithErrors("medium-errors=50,bounce=1"))->Open(true);
  const CommandResult zeros = SendCommand(*bounced, ReadCdCdb(48, 4), 4 * kFrameBytes);
  EXPECT_EQ(zeros.senseKey, 0x03);
  EXPECT_EQ(zeros.data, std::vector<std::uint8_t>(4 * kFrameBytes, 0));
}

}  // namespace
}  // namespace quor::testing
