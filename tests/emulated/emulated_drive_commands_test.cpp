// The emulated drive's identity, mode pages and control commands: the answer
// bytes that the drive object reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <span>
#include <string>

#include "emulated/emulated_commands.h"
#include "emulated/emulated_drive.h"
#include "support/emulated_disc.h"

namespace quor::testing {
namespace {

using emulated::EmulatedDrive;
using emulated::EmulatedDriveOptions;

using EmulatedDriveCommands = SmallDiscSuite;

// The range must lie inside data, since the iterators are not checked.
std::string Text(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t size) {
  return std::string(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + size));
}

// The pages of a MODE SENSE(10) answer by code, walked from byte 8.
std::map<int, std::vector<std::uint8_t>> Pages(const std::vector<std::uint8_t>& data) {
  // The map sorts by page code and keeps one entry per code, so it cannot show the order in which
  // the drive sent the pages. A test of that order has to look at the raw bytes.
  std::map<int, std::vector<std::uint8_t>> pages;
  // The mode data length does not count its own two bytes: a length of 52 means the answer ends at
  // 54.
  const std::size_t end = 2u + static_cast<std::size_t>(data[0] << 8 | data[1]);
  // A page needs at least its code and length bytes before the end. The step is made in the body
  // because page sizes differ: pages of 12, 8 and 26 bytes start at 8, 20 and 28.
  for (std::size_t at = 8; at + 2 <= end;) {
    // The page's length byte leaves out the code and length bytes themselves.
    const std::size_t size = 2u + data[at + 1];
    // The mask drops the two top bits, which are flags and not part of the page code.
    pages[data[at] & 0x3F] = std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                       data.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return pages;
}

TEST_F(EmulatedDriveCommands, InquiryGivesACdRomWithBlankPaddedIdentity) {
  EmulatedDriveOptions options;
  options.vendor = "ACME";
  options.product = "CDROM";
  options.revision = "A1";
  auto device = Drive(options)->Open(true);
  const CommandResult inquiry = SendCommand(*device, kInquiryCdb, 100);
  ASSERT_EQ(inquiry.result, 0u);
  EXPECT_EQ(inquiry.status, 0);
  EXPECT_EQ(inquiry.data[0], 0x05);         // peripheral type CD-ROM
  EXPECT_EQ(inquiry.data[1] & 0x80, 0x80);  // removable
  // The additional length counts what follows byte 4, so 91 + 5 gives 96.
  EXPECT_EQ(inquiry.data[4], 91);           // 96 bytes in all
  EXPECT_EQ(Text(inquiry.data, 8, 8), "ACME    ");
  EXPECT_EQ(Text(inquiry.data, 16, 16), "CDROM           ");
  EXPECT_EQ(Text(inquiry.data, 32, 4), "A1  ");
  EXPECT_EQ(Text(inquiry.data, 36, 20), "EMULATED DISC DRIVE ");
  // 96 bytes answered; the rest of the 100-byte buffer is not written.
  EXPECT_EQ(inquiry.data[95], 0x00);
  EXPECT_EQ(inquiry.data[96], kUntouched);
}

TEST_F(EmulatedDriveCommands, InquiryHonoursTheAllocationLength) {
  auto device = Drive()->Open(true);
  // The command allows 36 bytes while the buffer holds 100, so the cut must come from the command
  // and not from the buffer.
  const CommandResult inquiry = SendCommand(*device, {0x12, 0, 0, 0, 36, 0}, 100);
  // With default options, the identity falls back to these strings.
  EXPECT_EQ(Text(inquiry.data, 8, 8), "QUORSPTI");
  EXPECT_EQ(Text(inquiry.data, 32, 4), "1.0 ");
  EXPECT_EQ(inquiry.data[36], kUntouched);
}

TEST_F(EmulatedDriveCommands, AllPagesInRisingOrderWithoutBlockDescriptor) {
  EmulatedDriveOptions options;
  // Differs from the default of 7056, so the speeds checked below must come from the option.
  options.maxSpeed = 5644;
  auto device = Drive(options)->Open(true);
  const CommandResult sense = SendCommand(*device, ModeSenseCdb(0x3F), 256);
  ASSERT_EQ(sense.status, 0);
  EXPECT_EQ(sense.data[6], 0);  // block descriptor length 0, as MMC drives give it
  EXPECT_EQ(sense.data[7], 0);
  // Read from the raw bytes, because the map built next would put page 0x01 first in any case.
  EXPECT_EQ(sense.data[8], 0x01);  // read error recovery comes first
  const auto pages = Pages(sense.data);
  ASSERT_EQ(pages.size(), 3u);
  // An 8-byte header and pages of 12, 8 and 26 bytes make 54; the left side adds the 2 bytes that
  // the length leaves out.
  EXPECT_EQ(2u + (sense.data[0] << 8 | sense.data[1]), 8u + 12 + 8 + 26);

  const std::vector<std::uint8_t> cd = pages.at(0x0D);
  // The last two pairs are the time units of a CD address: 60 seconds to a minute and 75 frames to
  // a second.
  EXPECT_EQ(cd, (std::vector<std::uint8_t>{0x0D, 0x06, 0x00, 0x05, 0x00, 60, 0x00, 75}));

  const std::vector<std::uint8_t>& caps = pages.at(0x2A);
  ASSERT_EQ(caps.size(), 26u);
  // 0x18 is 24, the 26-byte page without its first two bytes.
  EXPECT_EQ(caps[1], 0x18);
  EXPECT_EQ(caps[2], 0x07);         // reads CD-R, CD-RW, method 2
  EXPECT_EQ(caps[3], 0x00);         // writes nothing
  EXPECT_EQ(caps[4] & 0x01, 0x01);  // audio play
  EXPECT_EQ(caps[5] & 0x03, 0x03);  // CD-DA commands, accurate stream
  EXPECT_EQ(caps[6], 0x29);         // tray, eject, lock support, not locked
  // Speeds are big-endian 16-bit values in kilobytes per second.
  EXPECT_EQ(caps[8] << 8 | caps[9], 5644);
  EXPECT_EQ(caps[12] << 8 | caps[13], 128);   // buffer, KB
  EXPECT_EQ(caps[14] << 8 | caps[15], 5644);  // current speed starts at the fastest
}

TEST_F(EmulatedDriveCommands, RefusedAllPagesStillAnswersEachPageAlone) {
  EmulatedDriveOptions options;
  options.refuseAllPages = true;
  auto device = Drive(options)->Open(true);
  // Page code 0x3F asks for all pages at once, and it is this code alone that the option refuses
  // here.
  const CommandResult all = SendCommand(*device, ModeSenseCdb(0x3F), 256);
  EXPECT_EQ(all.result, 0u);
  EXPECT_EQ(all.status, 2);
  EXPECT_EQ(all.senseKey, 0x05);
  EXPECT_EQ(all.asc, 0x24);
  for (const int page : {0x2A, 0x0D}) {
    const CommandResult alone = SendCommand(*device, ModeSenseCdb(static_cast<std::uint8_t>(page)), 256);
    EXPECT_EQ(alone.status, 0) << page;
    // A good status is not enough: the answer must also contain the page that was asked for.
    EXPECT_EQ(Pages(alone.data).count(page), 1u) << page;
  }
}

// One row of the page tests: what the drive has, what is asked, and what must come back.
struct PagesCase {
  // A bit set of the kPage constants. Page 0x01 is not governed by it here, since it still appears
  // when the set is 0.
  std::uint32_t pages;
  std::uint8_t asked;
  bool answered;
  // Must be in rising order, since the codes it is compared with come out of a sorted map. Left
  // empty when a refusal is expected.
  std::vector<int> codes;
};

// A suite of its own to GoogleTest, so the shared disc is made again for it.
class EmulatedDrivePages : public EmulatedDriveCommands, public ::testing::WithParamInterface<PagesCase> {};

TEST_P(EmulatedDrivePages, MissingPagesAreRefusedOrLeftOut) {
  const PagesCase& c = GetParam();
  EmulatedDriveOptions options;
  options.pages = c.pages;
  auto device = Drive(options)->Open(true);
  const CommandResult sense = SendCommand(*device, ModeSenseCdb(c.asked), 256);
  ASSERT_EQ(sense.result, 0u);
  if (!c.answered) {
    EXPECT_EQ(sense.status, 2);
    EXPECT_EQ(sense.senseKey, 0x05);
    EXPECT_EQ(sense.asc, 0x24);
    // A refusal must deliver no data, so all 256 bytes still hold the fill value.
    EXPECT_EQ(sense.data, std::vector<std::uint8_t>(256, kUntouched));
    return;
  }
  EXPECT_EQ(sense.status, 0);
  std::vector<int> codes;
  // Iterating the map yields the codes in rising order, whatever order the drive used.
  for (const auto& [code, bytes] : Pages(sense.data)) codes.push_back(code);
  EXPECT_EQ(codes, c.codes);
}

// The rows show that a single missing page is refused, while a request for all pages leaves it out
// and succeeds. With 0x0D alone, 0x3F gives 0x01 and 0x0D; with neither, only 0x01.
INSTANTIATE_TEST_SUITE_P(Cases, EmulatedDrivePages,
                         ::testing::Values(PagesCase{emulated::kPage2A | emulated::kPage0D, 0x2A, true, {0x2A}},
                                           PagesCase{emulated::kPage2A | emulated::kPage0D, 0x0D, true, {0x0D}},
                                           PagesCase{emulated::kPage0D, 0x3F, true, {0x01, 0x0D}},
                                           PagesCase{emulated::kPage0D, 0x2A, false, {}},
                                           PagesCase{emulated::kPage2A, 0x0D, false, {}},
                                           PagesCase{0, 0x3F, true, {0x01}}, PagesCase{0, 0x0E, false, {}}),
                         [](const auto& row) {
                           // GoogleTest needs unique names of letters, digits and underscores.
                           // Both pages present and 0x2A asked gives Has2A0DAsks2A.
                           const PagesCase& c = row.param;
                           std::string name = "Has";
                           if ((c.pages & emulated::kPage2A) != 0) name += "2A";
                           if ((c.pages & emulated::kPage0D) != 0) name += "0D";
                           if (c.pages == 0) name += "None";
                           // "Asks", two hex digits and the terminator need 7 of the 8 bytes.
                           char asked[8];
                           std::snprintf(asked, sizeof asked, "Asks%02X", c.asked);
                           return name + asked;
                         });

TEST_F(EmulatedDriveCommands, ModeSenseHonoursTheAllocationLength) {
  auto device = Drive()->Open(true);
  const CommandResult sense = SendCommand(*device, ModeSenseCdb(0x3F, 20), 256);
  // All pages take 54 bytes, less the 2 of the length field. A caller can thus tell from a cut
  // answer how much to ask for next time.
  EXPECT_EQ(sense.data[0] << 8 | sense.data[1], 52);  // the whole length, not what fits
  EXPECT_EQ(sense.data[19], 0x00);
  // Byte 19 is the last one that the allocation length of 20 lets through.
  EXPECT_EQ(sense.data[20], kUntouched);
}

TEST_F(EmulatedDriveCommands, OversizedAndReplacedCapabilityPages) {
  EmulatedDriveOptions oversized;
  // The length counts what follows the first two bytes, so the page becomes 30 bytes long.
  oversized.page2ALength = 28;
  auto device = Drive(oversized)->Open(true);
  auto caps = Pages(SendCommand(*device, ModeSenseCdb(0x2A), 256).data).at(0x2A);
  ASSERT_EQ(caps.size(), 30u);
  // The known fields keep their offsets, and the last added byte reads as zero.
  EXPECT_EQ(caps[8] << 8 | caps[9], 7056);
  EXPECT_EQ(caps[29], 0);

  EmulatedDriveOptions replaced;
  // 16 bytes in all: 0x0E announces the 14 that follow the first two. The maximum speed 0x1B90 is
  // 7056.
  replaced.page2A = {0x2A, 0x0E, 0, 0, 0, 0x01, 0x29, 0, 0x1B, 0x90, 0, 0, 0, 0, 0, 0};
  // Assigning the new handle releases the one on the first drive.
  device = Drive(replaced)->Open(true);
  caps = Pages(SendCommand(*device, ModeSenseCdb(0x2A), 256).data).at(0x2A);
  // The given bytes must come back exactly as they are, without values of the drive's own put into
  // them.
  EXPECT_EQ(caps, replaced.page2A);
}

// Speeds in kilobytes per second: the one sent and the one the drive must then report.
struct SpeedCase {
  std::uint16_t asked;
  std::uint16_t taken;
};

class EmulatedDriveSpeed : public EmulatedDriveCommands, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(EmulatedDriveSpeed, SetCdSpeedTakesTheNearestSpeedTheDriveHas) {
  auto drive = Drive();
  auto device = drive->Open(true);
  const CommandResult set = SendCommand(*device, SetSpeedCdb(GetParam().asked), 0);
  ASSERT_EQ(set.result, 0u);
  EXPECT_EQ(set.status, 0);
  EXPECT_EQ(drive->CurrentReadSpeed(), GetParam().taken);
  // The drive object and the capability page must agree, since a caller on the other side of the
  // handle sees only bytes 14 and 15 of the page.
  const auto caps = Pages(SendCommand(*device, ModeSenseCdb(0x2A), 256).data).at(0x2A);
  EXPECT_EQ(caps[14] << 8 | caps[15], GetParam().taken);
}

// 0xFFFF and 9000 lie above the range and end at the fastest speed, 0 ends at the slowest, and
// 1411 is taken exactly.
INSTANTIATE_TEST_SUITE_P(Cases, EmulatedDriveSpeed,
                         ::testing::Values(SpeedCase{0xFFFF, 7056}, SpeedCase{1411, 1411}, SpeedCase{9000, 7056},
                                           SpeedCase{0, 176}),
                         [](const auto& row) { return "Asks" + std::to_string(row.param.asked); });

TEST_F(EmulatedDriveCommands, WriterCommandsAreRefusedOnAReadOnlyHandle) {
  auto drive = Drive();
  auto device = drive->Open(false);
  // The refusal is in the request's result, not in a SCSI status, and the speed checked below
  // shows that the command had no effect.
  EXPECT_EQ(SendCommand(*device, SetSpeedCdb(1411), 0).result, platform::kErrorAccessDenied);
  EXPECT_EQ(SendData(*device, kModeSelectA.cdb, kModeSelectA.list).result, platform::kErrorAccessDenied);
  EXPECT_EQ(drive->CurrentReadSpeed(), 7056);
  // What anyone who can open the device may send still works.
  EXPECT_EQ(SendCommand(*device, ReadTocCdb(false), 804).status, 0);
  EXPECT_EQ(SendCommand(*device, ReadCdCdb(0, 1), 2352).status, 0);
}

TEST_F(EmulatedDriveCommands, PauseAndResumeAreRecorded) {
  auto drive = Drive();
  auto device = drive->Open(true);
  // Bit 0 of byte 8 selects the action: 0 pauses, 1 resumes.
  EXPECT_EQ(SendCommand(*device, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0x00, 0}, 0).status, 0);
  EXPECT_TRUE(drive->Paused());
  EXPECT_EQ(SendCommand(*device, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0x01, 0}, 0).status, 0);
  EXPECT_FALSE(drive->Paused());
}

TEST_F(EmulatedDriveCommands, OpenTrayMakesTheDiscNotReadyAndLoadingReportsAChange) {
  auto drive = Drive();
  auto device = drive->Open(true);
  // In byte 4, bit 1 stands for load or eject and bit 0 for start: 0x02 opens the tray, and 0x03
  // below closes it.
  ASSERT_EQ(SendCommand(*device, {0x1B, 0, 0, 0, 0x02, 0}, 0).status, 0);  // eject
  EXPECT_TRUE(drive->TrayOpen());

  for (const auto& cdb : {std::vector<std::uint8_t>{0x00, 0, 0, 0, 0, 0}, ReadTocCdb(false), ReadCdCdb(0, 1)}) {
    // TEST UNIT READY, code 0x00, transfers no data; the two reads get a buffer although they
    // fail.
    const CommandResult result = SendCommand(*device, cdb, cdb[0] == 0 ? 0 : 2352);
    EXPECT_EQ(result.result, 0u);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.senseKey, 0x02);  // NOT READY, medium not present, tray open
    EXPECT_EQ(result.asc, 0x3A);
    EXPECT_EQ(result.ascq, 0x02);
  }
  // The capability page describes the drive and not the disc, so it is answered with the tray
  // open.
  EXPECT_EQ(SendCommand(*device, ModeSenseCdb(0x2A), 256).status, 0);

  ASSERT_EQ(SendCommand(*device, {0x1B, 0, 0, 0, 0x03, 0}, 0).status, 0);  // load
  EXPECT_FALSE(drive->TrayOpen());
  // It must also leave the change pending, or the TOC read that follows would not report it.
  EXPECT_EQ(SendCommand(*device, kInquiryCdb, 100).result, 0u);  // INQUIRY does not hear of it
  const CommandResult changed = SendCommand(*device, ReadTocCdb(false), 804);
  EXPECT_EQ(changed.result, platform::kErrorMediaChanged);
  EXPECT_EQ(changed.senseKey, 0x06);
  EXPECT_EQ(changed.asc, 0x28);
  // The change is reported once; the same command then succeeds without a new load.
  EXPECT_EQ(SendCommand(*device, ReadTocCdb(false), 804).status, 0);
}

TEST_F(EmulatedDriveCommands, UnknownCommandIsAnIllegalRequestOfASucceededRequest) {
  auto device = Drive()->Open(true);
  // READ(12): the drive reads with READ CD and READ(10) only.
  const CommandResult result = SendCommand(*device, {0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 8);
  EXPECT_EQ(result.result, 0u);
  EXPECT_EQ(result.status, 2);
  // Built by hand to look at the raw sense buffer, where the sense key is in byte 2 and the
  // additional code in byte 12.
  platform::ScsiPassThroughRequest request{};
  request.CdbLength = 6;
  request.Cdb[0] = 0xE7;
  std::vector<std::uint8_t> none;
  ASSERT_EQ(device->PassThrough(request, none), 0u);
  EXPECT_EQ(request.ScsiStatus, 2);
  EXPECT_EQ(request.SenseBuffer[0], 0x70);  // fixed format, current error
  EXPECT_EQ(request.SenseBuffer[2], 0x05);
  EXPECT_EQ(request.SenseBuffer[7], 10);
  EXPECT_EQ(request.SenseBuffer[12], 0x20);  // invalid command operation code
  EXPECT_EQ(result.data, std::vector<std::uint8_t>(8, kUntouched));
}

TEST_F(EmulatedDriveCommands, MalformedRequestsFailBeforeTheDrive) {
  auto device = Drive()->Open(true);
  std::vector<std::uint8_t> buffer(100);
  // Starts from a valid INQUIRY and applies one change, so that a failure can come only from that
  // change.
  const auto run = [&](auto change, std::span<std::uint8_t> data) {
    platform::ScsiPassThroughRequest request{};
    request.CdbLength = 6;
    std::copy(kInquiryCdb.begin(), kInquiryCdb.end(), request.Cdb);
    request.DataIn = platform::kDataIn;
    request.DataTransferLength = 100;
    change(request);
    return device->PassThrough(request, data);
  };
  EXPECT_EQ(run([](auto& r) { r.CdbLength = 0; }, buffer), platform::kErrorInvalidParameter);
  // A command block holds at most 16 bytes, so 17 is the first length too many.
  EXPECT_EQ(run([](auto& r) { r.CdbLength = 17; }, buffer), platform::kErrorInvalidParameter);
  EXPECT_EQ(run([](auto& r) { r.DataIn = 3; }, buffer), platform::kErrorInvalidParameter);
  // The request claims 100 bytes but the span has 99.
  EXPECT_EQ(run([](auto&) {}, std::span(buffer).first(99)), platform::kErrorInvalidParameter);
  // Data sent to a command that delivers data.
  EXPECT_EQ(run([](auto& r) { r.DataIn = platform::kDataOut; }, buffer), platform::kErrorInvalidParameter);
  // The unchanged request passes, which shows that the failures above come from the changes and
  // not from the base request.
  EXPECT_EQ(run([](auto&) {}, buffer), 0u);
}

}  // namespace
}  // namespace quor::testing
