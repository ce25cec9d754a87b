// The emulated drive's read commands: which of them deliver audio (the option
// `reads`), READ(10) and the block length, data sectors, jitter.
#include <gtest/gtest.h>

#include <set>

#include "emulated/emulated_commands.h"
#include "emulated/emulated_drive.h"
#include "support/emulated_disc.h"
#include "support/param_names.h"

namespace quor::testing {
namespace {

using emulated::EmulatedDriveOptions;
using emulated::kFrameBytes;
using Bytes = std::vector<std::uint8_t>;

using EmulatedDriveReads = SmallDiscSuite;

// Sends read commands through an open handle and compares the data with the disc image, under
// different `reads` masks, block lengths and jitter settings. Select sends a mode select with its
// parameter list; READ(10) depends on it, since audio comes out only while the block length is
// 2352. Tests that need the drive's state as well keep the drive object and ask it for the block
// length, the density or the last log entry. For jittered reads the shift is taken from that log
// and Shifted computes the bytes it should have produced.
CommandResult Select(platform::ScsiDevice& device, const ModeSelect& select) {
  return SendData(device, select.cdb, select.list, select.direction);
}

// One row per `reads` value: what each way of reading audio frames 10 and 11
// gives. A refused read is a CHECK CONDITION that leaves the buffer alone.
struct ReadsCase {
  const char* reads;
  // readCdF0 is READ CD asking for the whole raw frame (flag byte F0h), readCdUser the same
  // command asking for user data only (10h). For audio both give the same 2352 bytes.
  bool readCdF0, readCdUser, read10, d8, d4;
};

class EmulatedDriveReadsOption : public EmulatedDriveReads, public ::testing::WithParamInterface<ReadsCase> {};

TEST_P(EmulatedDriveReadsOption, OnlyTheEnabledCommandsDeliverAudio) {
  const ReadsCase& c = GetParam();
  std::string error;
  const auto options = EmulatedDriveOptions::Parse(std::string("reads=") + c.reads, &error);
  ASSERT_TRUE(options) << error;
  auto device = Drive(*options)->Open(true);
  const Bytes expected = Frames(Image(), 10, 2);
  const Bytes untouched(2 * kFrameBytes, kUntouched);
  // A refusal is the drive's answer and not a failure of the call, so result is 0 either way and
  // only status and data tell the two apart.
  const auto check = [&](const CommandResult& result, bool delivers, const char* what) {
    EXPECT_EQ(result.result, 0u) << what;
    EXPECT_EQ(result.status, delivers ? 0 : 2) << what;
    EXPECT_TRUE(result.data == (delivers ? expected : untouched)) << what;
  };
  check(SendCommand(*device, ReadCdCdb(10, 2, 0xF0), 2 * kFrameBytes), c.readCdF0, "READ CD F0h");
  check(SendCommand(*device, ReadCdCdb(10, 2, 0x10), 2 * kFrameBytes), c.readCdUser, "READ CD 10h");
  // Sets the 2352-byte block length that READ(10) needs. The answer goes unchecked because drives
  // without read10 refuse it, and those rows expect the READ(10) to fail anyway.
  Select(*device, kModeSelectA);
  check(SendCommand(*device, Read10Cdb(10, 2), 2 * kFrameBytes), c.read10, "READ(10)");
  check(SendCommand(*device, ReadD8Cdb(10, 2), 2 * kFrameBytes), c.d8, "D8h");
  check(SendCommand(*device, ReadD4Cdb(10, 2), 2 * kFrameBytes), c.d4, "D4h");
}

// readcd covers both flag bytes, while readcd-user allows 10h alone. The row with none shows that
// no command delivers audio unasked.
INSTANTIATE_TEST_SUITE_P(Cases, EmulatedDriveReadsOption,
                         ::testing::Values(ReadsCase{"readcd", true, true, false, false, false},
                                           ReadsCase{"readcd-user", false, true, false, false, false},
                                           ReadsCase{"read10", false, false, true, false, false},
                                           ReadsCase{"d8", false, false, false, true, false},
                                           ReadsCase{"d4", false, false, false, false, true},
                                           ReadsCase{"readcd+read10+d8+d4", true, true, true, true, true},
                                           ReadsCase{"none", false, false, false, false, false}),
                         [](const auto& row) { return PrintableName(row.param.reads); });

TEST_F(EmulatedDriveReads, CommandsLeftOutOfReadsAreUnknownToTheDrive) {
  auto device = Drive()->Open(true);
  for (const Bytes& cdb : {ReadD8Cdb(0, 1), ReadD4Cdb(0, 1)}) {
    const CommandResult result = SendCommand(*device, cdb, kFrameBytes);
    EXPECT_EQ(result.senseKey, 0x05);
    // 20h means that the command itself is unknown. READ CD with a flag byte the drive does not
    // take gives 24h below: the command is known, a field in it is not accepted.
    EXPECT_EQ(result.asc, 0x20);
  }
  EmulatedDriveOptions userOnly;
  userOnly.reads = emulated::kReadCdUser;
  device = Drive(userOnly)->Open(true);
  EXPECT_EQ(SendCommand(*device, ReadCdCdb(0, 1, 0xF0), kFrameBytes).asc, 0x24);
}

TEST_F(EmulatedDriveReads, Read10DeliversFramesOnlyAfterA2352ByteModeSelect) {
  EmulatedDriveOptions options;
  options.reads = emulated::kRead10;
  auto drive = Drive(options);
  auto device = drive->Open(true);
  const CommandResult before = SendCommand(*device, Read10Cdb(5, 1), kFrameBytes);
  EXPECT_EQ(before.status, 2);
  EXPECT_EQ(before.senseKey, 0x05);
  EXPECT_EQ(before.asc, 0x64);  // illegal mode for this track: audio has no 2048-byte blocks
  EXPECT_EQ(drive->BlockLength(), 2048u);

  ASSERT_EQ(Select(*device, kModeSelectA).status, 0);
  EXPECT_EQ(drive->BlockLength(), kFrameBytes);
  EXPECT_EQ(SendCommand(*device, Read10Cdb(5, 1), kFrameBytes).data, Frames(Image(), 5, 1));

  // Select D puts the length back to 2048 and sets density 53h, and the same READ(10) is refused
  // again: the drive goes by its current block length, not by having been switched once.
  ASSERT_EQ(Select(*device, kModeSelectD).status, 0);
  EXPECT_EQ(drive->BlockLength(), 2048u);
  EXPECT_EQ(drive->DensityCode(), 0x53);
  EXPECT_EQ(SendCommand(*device, Read10Cdb(5, 1), kFrameBytes).asc, 0x64);
}

// What each mode select of the read methods does to a drive that reads audio
// with READ(10).
struct SelectCase {
  // Points at one of the shared mode select constants, which outlive the tests.
  const ModeSelect* select;
  std::uint8_t status;
  std::uint8_t asc;
  // What the drive holds afterwards. A refused list leaves the 2048 it started with.
  std::uint32_t blockLength;
};

class EmulatedDriveModeSelect : public EmulatedDriveReads, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(EmulatedDriveModeSelect, TheParameterListDecides) {
  const SelectCase& c = GetParam();
  EmulatedDriveOptions options;
  options.reads = emulated::kRead10;
  auto drive = Drive(options);
  auto device = drive->Open(true);
  const CommandResult result = Select(*device, *c.select);
  EXPECT_EQ(result.result, 0u);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.asc, c.asc);
  EXPECT_EQ(drive->BlockLength(), c.blockLength);
}

// C and D both end at 2048 for different reasons: C is refused and changes nothing, D is accepted
// and sets it. The status column tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmulatedDriveModeSelect,
    ::testing::Values(SelectCase{&kModeSelectA, 0, 0, 2352},
                      // Vendor page 23h is not this drive's: the whole list is refused.
                      SelectCase{&kModeSelectB1, 2, 0x26, 2048}, SelectCase{&kModeSelectB2, 0, 0, 2352},
                      // Eight bytes: a header without descriptor and a page 00h the drive does not have.
                      SelectCase{&kModeSelectC, 2, 0x26, 2048}, SelectCase{&kModeSelectD, 0, 0, 2048}),
    [](const auto& param) { return std::string(param.param.select->name); });

TEST_F(EmulatedDriveReads, ModeSelectB2SetsTheReadErrorRecoveryPage) {
  EmulatedDriveOptions options;
  options.reads = emulated::kRead10;
  auto device = Drive(options)->Open(true);
  ASSERT_EQ(Select(*device, kModeSelectB2).status, 0);
  const CommandResult page = SendCommand(*device, ModeSenseCdb(0x01), 256);
  // The page starts at byte 8 of the answer: page code 01h, then 0Ah for the ten bytes that
  // follow, then the first two of those.
  EXPECT_EQ(Bytes(page.data.begin() + 8, page.data.begin() + 12), (Bytes{0x01, 0x0A, 0x20, 0x07}));
}

TEST_F(EmulatedDriveReads, A2352ByteBlockLengthIsRefusedByADriveWithoutRead10) {
  auto drive = Drive();
  auto device = drive->Open(true);
  // The same list is accepted by a drive with read10. Here the command is fine and its parameter
  // is not, hence 26h.
  EXPECT_EQ(Select(*device, kModeSelectA).asc, 0x26);
  EXPECT_EQ(drive->BlockLength(), 2048u);
}

TEST_F(EmulatedDriveReads, DataSectorsGiveTheirFields) {
  auto device = Drive()->Open(true);
  const Bytes frame = Frames(Image(), 205, 1);
  // The data track starts at frame 200, so 205 is inside it. Its user data follows 12 bytes of
  // sync and 4 of header: 16 + 2048 = 2064.
  const Bytes user(frame.begin() + 16, frame.begin() + 2064);
  EXPECT_EQ(SendCommand(*device, ReadCdCdb(205, 1, 0x10), 2048).data, user);
  EXPECT_EQ(SendCommand(*device, ReadCdCdb(205, 1, 0xF8), kFrameBytes).data, frame);
  // Works although this drive's `reads` has no read10: the option governs audio only, and a data
  // sector fits the default block length of 2048.
  EXPECT_EQ(SendCommand(*device, Read10Cdb(205, 1), 2048).data, user);
  // Asked for CD-DA sectors, the data track is the wrong kind.
  EXPECT_EQ(SendCommand(*device, ReadCdCdb(205, 1, 0x10, 1), 2048).asc, 0x64);
  // Across the last audio frame and the first data frame: both kinds, raw.
  EXPECT_EQ(SendCommand(*device, ReadCdCdb(199, 2, 0xF8), 2 * kFrameBytes).data, Frames(Image(), 199, 2));
}

TEST_F(EmulatedDriveReads, ReadsPastTheLeadOutAreRefused) {
  EmulatedDriveOptions options;
  options.reads = emulated::kReadCd | emulated::kReadD8;
  auto device = Drive(options)->Open(true);
  // The lead-out is at 230, so frame 229 is the last. A read of 229 and 230 is refused as a whole
  // and does not deliver 229 first, unlike a read that runs into a medium error.
  for (const Bytes& cdb : {ReadCdCdb(229, 2), ReadCdCdb(230, 1), ReadD8Cdb(229, 2)}) {
    const CommandResult result = SendCommand(*device, cdb, 2 * kFrameBytes);
    EXPECT_EQ(result.asc, 0x21);
    EXPECT_EQ(result.data, Bytes(2 * kFrameBytes, kUntouched));
  }
  EXPECT_EQ(SendCommand(*device, ReadCdCdb(229, 1, 0xF8), kFrameBytes).data, Frames(Image(), 229, 1));
}

TEST_F(EmulatedDriveReads, ABufferShorterThanTheFramesTakesWhatFits) {
  auto device = Drive()->Open(true);
  // 3000 bytes take frame 3 whole and the first 648 bytes of frame 4. The command still ends with
  // GOOD status.
  const CommandResult result = SendCommand(*device, ReadCdCdb(3, 2), 3000);
  EXPECT_EQ(result.status, 0);
  const Bytes frames = Frames(Image(), 3, 2);
  EXPECT_EQ(result.data, Bytes(frames.begin(), frames.begin() + 3000));
}

// The bytes at `shift` from frame `lba`, zeros outside the image.
Bytes Shifted(const emulated::DiscImage& image, std::uint32_t lba, std::uint32_t count, std::int64_t shift) {
  // Starts as zeros, so bytes that the loop skips need no further care.
  Bytes bytes(static_cast<std::size_t>(count) * kFrameBytes);
  const auto all = image.Bytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Signed 64-bit, because the position can be negative: frame 0 with a shift of -4 starts at
    // -4, and its first four bytes stay zero.
    const std::int64_t at = static_cast<std::int64_t>(lba) * kFrameBytes + shift + static_cast<std::int64_t>(i);
    if (at >= 0 && at < static_cast<std::int64_t>(all.size())) bytes[i] = all[static_cast<std::size_t>(at)];
  }
  return bytes;
}

TEST_F(EmulatedDriveReads, JitterShiftsAudioReadsByWholeSamplesWithinItsBounds) {
  EmulatedDriveOptions options;
  options.jitterBytes = 12;
  options.reads = emulated::kReadCd | emulated::kReadD8 | emulated::kReadD4;
  auto drive = Drive(options);
  auto device = drive->Open(true);
  std::set<std::int32_t> shifts;
  // Frames 20 to 80 are all audio and far from both ends of the image, so zeros play no part here.
  // The three commands take turns, which shows that each of them is jittered.
  for (std::uint32_t i = 0; i < 60; ++i) {
    const std::uint32_t lba = 20 + i;
    const Bytes cdb = i % 3 == 0 ? ReadCdCdb(lba, 2) : i % 3 == 1 ? ReadD8Cdb(lba, 2) : ReadD4Cdb(lba, 2);
    const CommandResult result = SendCommand(*device, cdb, 2 * kFrameBytes);
    // The shift cannot be known beforehand, so it is taken from the log. That must happen before
    // another command adds an entry.
    const std::int32_t shift = drive->CommandLog().back().jitterShift;
    EXPECT_LE(std::abs(shift), 12);
    EXPECT_EQ(shift % 4, 0);
    EXPECT_EQ(result.data, Shifted(Image(), lba, 2, shift)) << "read " << i << " shift " << shift;
    shifts.insert(shift);
  }
  // A bound of 12 bytes is 3 samples either way, so 7 shifts including 0. With the seed fixed by
  // the options, the 60 reads draw the same sequence in every run.
  EXPECT_EQ(shifts.size(), 7u);  // -12, -8, ..., 12 all come up

  // Data is never jittered.
  SendCommand(*device, ReadCdCdb(205, 1, 0xF8), kFrameBytes);
  EXPECT_EQ(drive->CommandLog().back().jitterShift, 0);
}

TEST_F(EmulatedDriveReads, TheSameSeedGivesTheSameJitter) {
  const auto sequence = [](std::uint32_t seed) {
    EmulatedDriveOptions options;
    // A wide bound allows 201 different shifts, from -400 to 400 in steps of 4, so two seeds would
    // hardly agree on eight in a row by chance.
    options.jitterBytes = 400;
    options.seed = seed;
    // A new drive for each call, so that the sequence begins anew from the seed.
    auto drive = Drive(options);
    auto device = drive->Open(true);
    std::vector<std::int32_t> shifts;
    for (int i = 0; i < 8; ++i) {
      SendCommand(*device, ReadCdCdb(50, 1), kFrameBytes);
      shifts.push_back(drive->CommandLog().back().jitterShift);
    }
    return shifts;
  };
  EXPECT_EQ(sequence(7), sequence(7));
  EXPECT_NE(sequence(7), sequence(8));
}

TEST_F(EmulatedDriveReads, JitterReadsZerosBeyondTheImage) {
  // An audio-only disc, so that a late read at its end reaches the lead-out.
  EmulatedDisc disc({.audioTracks = 1, .trackFrames = 10});
  EmulatedDriveOptions options;
  // The bound is two whole frames, so a read at either end can fall wholly outside the image:
  // frame 0 shifted by -4704 is all zeros.
  options.jitterBytes = 2 * kFrameBytes;
  auto drive = disc.MakeDrive(options);
  auto device = drive->Open(true);
  bool early = false;
  bool late = false;
  // Alternates between the first and the last frame and stops as soon as both ends have been
  // crossed. Frame 9 ends where the image of 23520 bytes does, so a shift of just 4 already makes
  // its last sample zero.
  for (int i = 0; i < 40 && !(early && late); ++i) {
    const std::uint32_t lba = i % 2 == 0 ? 0 : 9;
    const CommandResult result = SendCommand(*device, ReadCdCdb(lba, 1), kFrameBytes);
    const std::int32_t shift = drive->CommandLog().back().jitterShift;
    EXPECT_EQ(result.data, Shifted(disc.Image(), lba, 1, shift));
    early |= lba == 0 && shift < 0;
    late |= lba == 9 && shift > 0;
  }
  // Without this the test could pass on reads that never left the image.
  EXPECT_TRUE(early && late);
}

}  // namespace
}  // namespace quor::testing
