// READ TOC on the emulated drive: the table of contents in block and MSF
// form, as the drive object reads it.
#include <gtest/gtest.h>

#include <array>

#include "emulated/emulated_commands.h"
#include "support/emulated_disc.h"

namespace quor::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The four address bytes are either a big-endian block number or 0, minute, second, frame, so one
// helper serves both forms of the table.
Bytes Descriptor(std::uint8_t adrControl, std::uint8_t track, std::array<std::uint8_t, 4> a) {
  return {0, adrControl, track, 0, a[0], a[1], a[2], a[3]};
}

// The length counts the two track numbers and eight bytes per descriptor but not its own two
// bytes: four descriptors give 2 + 32 = 34. Its high byte is fixed at 0, so the helper holds for
// up to 31 descriptors (250).
Bytes Answer(std::uint8_t first, std::uint8_t last, const std::vector<Bytes>& descriptors) {
  Bytes answer{0, static_cast<std::uint8_t>(2 + 8 * descriptors.size()), first, last};
  for (const Bytes& d : descriptors)
    for (const std::uint8_t byte : d) answer.push_back(byte);
  return answer;
}

class EmulatedDriveToc : public ::testing::Test {
 protected:
  EmulatedDriveToc() : device_(disc_.MakeDrive()->Open(true)) {}

  // The answer, up to the first byte the drive did not write.
  Bytes Toc(const Bytes& cdb) {
    const CommandResult result = SendCommand(*device_, cdb, 804);
    EXPECT_EQ(result.result, 0u);
    EXPECT_EQ(result.status, 0);
    // The stated length leaves out its own two bytes, so 34 means an answer of 36 bytes.
    const std::size_t length = 2u + (result.data[0] << 8 | result.data[1]);
    return Bytes(result.data.begin(), result.data.begin() + static_cast<std::ptrdiff_t>(length));
  }

  // Declared before device_ because members are initialized in this order and the constructor
  // opens device_ from disc_.
  EmulatedDisc disc_{SmallDisc()};
  std::unique_ptr<platform::ScsiDevice> device_;
};

TEST_F(EmulatedDriveToc, BlockAddressesWithDataControlAndLeadOut) {
  EXPECT_EQ(Toc(ReadTocCdb(false)),
            Answer(1, 3,
                   {Descriptor(0x10, 1, {0, 0, 0, 0}), Descriptor(0x10, 2, {0, 0, 0, 100}),
                    Descriptor(0x14, 3, {0, 0, 0, 200}), Descriptor(0x14, 0xAA, {0, 0, 0, 230})}));
}

TEST_F(EmulatedDriveToc, MsfAddressesCountTheLeadIn) {
  // Frame 0 is 0:2:0; frame 100 is 250 frames in, 0:3:25; the lead-out 230 is 0:5:5.
  EXPECT_EQ(Toc(ReadTocCdb(true)), Answer(1, 3,
                                          {Descriptor(0x10, 1, {0, 0, 2, 0}), Descriptor(0x10, 2, {0, 0, 3, 25}),
                                           Descriptor(0x14, 3, {0, 0, 4, 50}), Descriptor(0x14, 0xAA, {0, 0, 5, 5})}));
}

// The header names tracks 1 to 3 whatever the starting track is. 0xAA asks for the lead-out alone,
// while 4, past the last track, is an error.
TEST_F(EmulatedDriveToc, StartingTrackLeavesOutTheTracksBeforeIt) {
  EXPECT_EQ(Toc(ReadTocCdb(false, 3)),
            Answer(1, 3, {Descriptor(0x14, 3, {0, 0, 0, 200}), Descriptor(0x14, 0xAA, {0, 0, 0, 230})}));
  EXPECT_EQ(Toc(ReadTocCdb(false, 0xAA)), Answer(1, 3, {Descriptor(0x14, 0xAA, {0, 0, 0, 230})}));
  const CommandResult past = SendCommand(*device_, ReadTocCdb(false, 4), 804);
  EXPECT_EQ(past.status, 2);
  EXPECT_EQ(past.asc, 0x24);
}

// Twelve bytes hold the header and the first descriptor, so byte 11 is the last one written, yet
// the length still tells of all four descriptors.
TEST_F(EmulatedDriveToc, AllocationLengthCutsTheAnswerButNotItsLength) {
  const CommandResult result = SendCommand(*device_, ReadTocCdb(false, 0, 12), 804);
  EXPECT_EQ(result.data[1], 34);
  EXPECT_EQ(result.data[11], 0);
  EXPECT_EQ(result.data[12], kUntouched);
}

// With format 1 the header's two numbers are the first and last session, not tracks.
TEST_F(EmulatedDriveToc, SessionInformationNamesTheFirstTrack) {
  EXPECT_EQ(Toc(ReadTocCdb(true, 0, 804, 1)), Answer(1, 1, {Descriptor(0x10, 1, {0, 0, 2, 0})}));
}

// The lead-out lies at 75 + 150 = 225 frames, 0:3:0; two descriptors make 20 bytes.
TEST(EmulatedDriveTocFirstTrack, AnAudioOnlyDiscEndsInAnAudioLeadOut) {
  EmulatedDisc disc({.audioTracks = 1, .trackFrames = 75});
  auto device = disc.MakeDrive()->Open(true);
  const CommandResult result = SendCommand(*device, ReadTocCdb(true), 804);
  EXPECT_EQ(Bytes(result.data.begin(), result.data.begin() + 20),
            Answer(1, 1, {Descriptor(0x10, 1, {0, 0, 2, 0}), Descriptor(0x10, 0xAA, {0, 0, 3, 0})}));
}

}  // namespace
}  // namespace quor::testing
