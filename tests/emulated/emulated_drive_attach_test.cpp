// What the kernel's CD driver sends when it attaches and opens a drive, as the
// emulated drive answers it, and a drive that refuses SET CD SPEED.
#include <gtest/gtest.h>

#include "emulated/emulated_commands.h"
#include "emulated/emulated_drive.h"
#include "support/emulated_disc.h"

namespace quor::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using emulated::EmulatedDriveOptions;

using EmulatedDriveAttach = SmallDiscSuite;

// Iterators are not range-checked, so the result must hold at least count bytes.
Bytes Head(const CommandResult& result, std::size_t count) {
  return Bytes(result.data.begin(), result.data.begin() + static_cast<std::ptrdiff_t>(count));
}

std::string Text(const Bytes& data, std::size_t at, std::size_t count) {
  return std::string(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + count));
}

TEST_F(EmulatedDriveAttach, ReadCapacityGivesTheLastBlockInUserBlocks) {
  auto device = Drive()->Open(true);
  const CommandResult capacity = SendCommand(*device, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
  EXPECT_EQ(capacity.status, 0);
  // The lead-out is at 230, so the last block is 229. The block length 0x0800 is 2048 even though
  // the disc also has audio tracks.
  EXPECT_EQ(capacity.data, (Bytes{0, 0, 0, 229, 0, 0, 0x08, 0x00}));
}

TEST_F(EmulatedDriveAttach, VitalProductDataPages) {
  EmulatedDriveOptions options;
  options.vendor = "ACME";
  // The second value is 0 and does not show up in the serial number expected below, which joins 1,
  // 2 and 3.
  options.address = {1, 0, 2, 3};
  auto device = Drive(options)->Open(true);
  // Bit 0 of byte 1 asks for a vital product data page. Page 0x00 lists the supported ones: three
  // codes, itself included.
  EXPECT_EQ(Head(SendCommand(*device, {0x12, 0x01, 0x00, 0, 0xFF, 0}, 255), 7),
            (Bytes{0x05, 0x00, 0x00, 0x03, 0x00, 0x80, 0x83}));
  const CommandResult serial = SendCommand(*device, {0x12, 0x01, 0x80, 0, 0xFF, 0}, 255);
  EXPECT_EQ(serial.data[3], 8);
  EXPECT_EQ(Text(serial.data, 4, 8), "EMU1-2-3");
  const CommandResult id = SendCommand(*device, {0x12, 0x01, 0x83, 0, 0xFF, 0}, 255);
  // The page length 28 is a 4-byte descriptor header plus an identifier of 24 bytes.
  EXPECT_EQ(Head(id, 8), (Bytes{0x05, 0x83, 0x00, 28, 0x02, 0x01, 0x00, 24}));
  // The vendor is padded to 8 characters and the product to 16, which makes the 24.
  EXPECT_EQ(Text(id.data, 8, 24), "ACME    VIRTUAL CD-ROM  ");
  // A page that is not in the list ends in CHECK CONDITION with 0x24, invalid field in the CDB.
  const CommandResult other = SendCommand(*device, {0x12, 0x01, 0xB0, 0, 0xFF, 0}, 255);
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(other.asc, 0x24);
}

TEST_F(EmulatedDriveAttach, ModeSense6GivesTheSamePagesBehindAShortHeader) {
  auto device = Drive()->Open(true);
  const CommandResult six = SendCommand(*device, {0x1A, 0x00, 0x2A, 0x00, 0xFF, 0x00}, 255);
  ASSERT_EQ(six.status, 0);
  // The length byte does not count itself: 3 more header bytes and the 26-byte page give 29.
  EXPECT_EQ(six.data[0], 3 + 26);  // mode data length
  EXPECT_EQ(six.data[3], 0);       // no block descriptor
  const CommandResult ten = SendCommand(*device, ModeSenseCdb(0x2A), 256);
  // The 6-byte command has a 4-byte header and the 10-byte one an 8-byte header, so the same 26
  // bytes start at different offsets.
  EXPECT_EQ(Bytes(six.data.begin() + 4, six.data.begin() + 30), Bytes(ten.data.begin() + 8, ten.data.begin() + 34));
}

TEST_F(EmulatedDriveAttach, GetConfigurationNamesTheCdRomProfileWhileADiscIsIn) {
  auto drive = Drive();
  auto device = drive->Open(true);
  const Bytes all = {0x46, 0x00, 0, 0, 0, 0, 0, 0x01, 0x00, 0};
  const CommandResult loaded = SendCommand(*device, all, 256);
  ASSERT_EQ(loaded.status, 0);
  // The length leaves out its own 4 bytes: the other 4 header bytes and five features of 8, 12, 8,
  // 8 and 8 bytes make 48. The last two bytes name the current profile, 0x0008 for CD-ROM.
  EXPECT_EQ(Head(loaded, 8), (Bytes{0, 0, 0, 4 + 8 + 12 + 8 + 8 + 8, 0, 0, 0x00, 0x08}));
  EXPECT_EQ(Bytes(loaded.data.begin() + 8, loaded.data.begin() + 16), (Bytes{0, 0, 0x03, 4, 0x00, 0x08, 0x01, 0}));
  // One feature asked for alone (RT 2): CD Read.
  const CommandResult one = SendCommand(*device, {0x46, 0x02, 0x00, 0x1E, 0, 0, 0, 0x01, 0x00, 0}, 256);
  // The header is the same, but its length shrinks to 12: 4 header bytes and one 8-byte feature.
  EXPECT_EQ(Head(one, 12), (Bytes{0, 0, 0, 12, 0, 0, 0x00, 0x08, 0x00, 0x1E, 0x09, 4}));
  ASSERT_TRUE(drive->OpenTray());
  // Without a disc the command still succeeds; only the current profile drops to 0.
  const CommandResult empty = SendCommand(*device, all, 256);
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.data[7], 0x00);  // no current profile
}

TEST_F(EmulatedDriveAttach, DiscAndTrackInformation) {
  auto device = Drive()->Open(true);
  const CommandResult disc = SendCommand(*device, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
  ASSERT_EQ(disc.status, 0);
  // The length 32 excludes its own 2 bytes, hence the 34 asked for. 0x0E marks a complete disc
  // with a complete last session, and the final 3 is the last track.
  EXPECT_EQ(Head(disc, 7), (Bytes{0, 32, 0x0E, 1, 1, 1, 3}));
  // Address type 1 in byte 1 makes bytes 2 to 5 a track number.
  const CommandResult track = SendCommand(*device, {0x52, 0x01, 0, 0, 0, 3, 0, 0, 36, 0}, 36);
  ASSERT_EQ(track.status, 0);
  // Bytes 8 to 11 hold the start address: track 3 follows two audio tracks of 100 frames, so it
  // starts at 200.
  EXPECT_EQ(Head(track, 12), (Bytes{0, 34, 3, 1, 0, 0x04, 0x01, 0, 0, 0, 0, 200}));
  EXPECT_EQ(track.data[27], 30);  // track size
  // Address type 0 takes a block address instead. Block 150 lies in track 2, which runs from 100
  // to 199.
  const CommandResult byAddress = SendCommand(*device, {0x52, 0x00, 0, 0, 0, 150, 0, 0, 36, 0}, 36);
  EXPECT_EQ(byAddress.data[2], 2);
  EXPECT_EQ(byAddress.data[6], 0x0F);  // audio: no data mode
  // The disc ends at track 3, so track 9 is an invalid field.
  EXPECT_EQ(SendCommand(*device, {0x52, 0x01, 0, 0, 0, 9, 0, 0, 36, 0}, 36).asc, 0x24);
}

TEST_F(EmulatedDriveAttach, RequestSenseHasNothingPending) {
  auto device = Drive()->Open(true);
  const CommandResult sense = SendCommand(*device, {0x03, 0, 0, 0, 18, 0}, 18);
  // The sense data comes back as ordinary data with good status. Sense key 0 in byte 2 means there
  // is nothing to report.
  EXPECT_EQ(sense.status, 0);
  EXPECT_EQ(sense.data[0], 0x70);
  EXPECT_EQ(sense.data[2], 0x00);
}

TEST_F(EmulatedDriveAttach, ARefusedSpeedIsAnInvalidCommandAndChangesNothing) {
  std::string error;
  auto drive = Drive(*EmulatedDriveOptions::Parse("speed=refuse", &error));
  auto device = drive->Open(true);
  const CommandResult refused = SendCommand(*device, SetSpeedCdb(1411), 0);
  // The request itself succeeds; the drive's refusal shows only in the SCSI status and sense data.
  EXPECT_EQ(refused.result, 0u);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.senseKey, 0x05);
  EXPECT_EQ(refused.asc, 0x20);
  // Still the fastest speed, which a drive with default options starts at.
  EXPECT_EQ(drive->CurrentReadSpeed(), 7056);
  // The kernel's rule comes first on a read-only handle.
  EXPECT_EQ(SendCommand(*drive->Open(false), SetSpeedCdb(1411), 0).result, platform::kErrorAccessDenied);
}

}  // namespace
}  // namespace quor::testing
