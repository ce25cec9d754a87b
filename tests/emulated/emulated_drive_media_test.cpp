// Disc changes on the emulated drive while handles stay open: the senses each
// kind of drive reports after a load, the tray, the spin-up, the lock and the
// media events a host polls for.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "emulated/emulated_commands.h"
#include "emulated/emulated_drive.h"
#include "support/emulated_disc.h"

namespace quor::testing {
namespace {

using emulated::ChangeReport;
using emulated::EmulatedDriveOptions;
using emulated::kFrameBytes;

// Each test builds a drive over the suite's small disc, opens a handle, changes the medium through
// the drive object or by command, and reads the outcome back with SendCommand. CodeOf reduces an
// answer to its three sense codes, and LastBlock tells the discs apart: 229 for the suite's disc,
// 49 for other_. The order of commands matters throughout, because a pending sense or media event
// is used up by the command that reports it. The last test swaps discs on one thread while another
// reads through its own handle.
const std::vector<std::uint8_t> kTestUnitReady = {0x00, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kReadCapacity = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kEject = {0x1B, 0, 0, 0, 0x02, 0};
std::vector<std::uint8_t> PreventCdb(bool prevent) { return {0x1E, 0, 0, 0, static_cast<std::uint8_t>(prevent), 0}; }
// The defaults poll for the media class alone: class 4 is bit 4 of the request byte, 0x10. The
// allocation length of 8 holds the 4-byte header and one 4-byte media event, so callers pass a
// buffer of 8.
std::vector<std::uint8_t> EventCdb(std::uint8_t classes = 0x10, std::uint8_t polled = 1) {
  return {0x4A, polled, 0, 0, classes, 0, 0, 0, 8, 0};
}

struct Code {
  std::uint8_t key, asc, ascq;
  bool operator==(const Code&) const = default;
};

// Any status but CHECK CONDITION folds into zeros, so whatever the sense fields hold after a good
// command cannot disturb a comparison.
Code CodeOf(const CommandResult& result) {
  if (result.status != 2) return {0, 0, 0};
  return {result.senseKey, result.asc, result.ascq};
}

// The first four bytes of READ CAPACITY are the big-endian address of the last block, not a count:
// a disc of 50 frames answers 0, 0, 0, 49 and gives 49.
std::uint32_t LastBlock(const CommandResult& capacity) {
  return static_cast<std::uint32_t>(capacity.data[0] << 24 | capacity.data[1] << 16 | capacity.data[2] << 8 |
                                    capacity.data[3]);
}

// A second disc, one audio track of 50 frames: another capacity.
class EmulatedDriveMedia : public SmallDiscSuite {
 protected:
  // This static hides the one of the base class and GoogleTest calls only the most derived, so the
  // base must be called by name or Image() would have no disc behind it. EmulatedDriveChange
  // inherits it and builds other_ anew for its own suite.
  static void SetUpTestSuite() {
    SmallDiscSuite::SetUpTestSuite();
    other_ =
        std::make_unique<EmulatedDisc>(emulated::SyntheticDiscOptions{.audioTracks = 1, .trackFrames = 50, .seed = 7});
  }
  static void TearDownTestSuite() {
    other_.reset();
    SmallDiscSuite::TearDownTestSuite();
  }
  static inline std::unique_ptr<EmulatedDisc> other_;
};

struct ChangeCase {
  // Becomes the end of the test's name, so only letters, digits and underscores will do.
  const char* name;
  ChangeReport change;
  std::vector<Code> senses;  // the commands after the load meet these, then GOOD
};

class EmulatedDriveChange : public EmulatedDriveMedia, public ::testing::WithParamInterface<ChangeCase> {};

// Takes a baseline from the old disc, swaps it under the open handle, then counts off the expected
// senses one command at a time before it looks at the new disc.
TEST_P(EmulatedDriveChange, TheCommandsAfterALoadMeetTheDrivesSensesThenTheNewDisc) {
  EmulatedDriveOptions options;
  options.change = GetParam().change;
  auto drive = Drive(options);
  auto device = drive->Open(true);
  ASSERT_EQ(LastBlock(SendCommand(*device, kReadCapacity, 8)), 229u);
  ASSERT_TRUE(drive->ChangeDisc(other_->Image()));

  // INQUIRY and GET EVENT STATUS NOTIFICATION pass a pending unit attention.
  EXPECT_EQ(SendCommand(*device, kInquiryCdb, 100).status, 0);
  EXPECT_EQ(SendCommand(*device, EventCdb(), 8).status, 0);
  // Each TEST UNIT READY uses up one sense, so the list must be complete: one sense more than
  // listed would turn up in the READ CAPACITY below and fail it.
  for (const Code& expected : GetParam().senses) {
    const CommandResult result = SendCommand(*device, kTestUnitReady, 0);
    EXPECT_EQ(CodeOf(result), expected);
    // Only ASC 28h is turned into the platform's error. For NoMediumThenChanged the first command
    // returns 0 with its 3Ah sense, the second kErrorMediaChanged.
    EXPECT_EQ(result.result, expected.asc == 0x28 ? platform::kErrorMediaChanged : 0u);
  }
  const CommandResult capacity = SendCommand(*device, kReadCapacity, 8);
  EXPECT_EQ(capacity.status, 0);
  EXPECT_EQ(LastBlock(capacity), 49u);
  EXPECT_EQ(SendCommand(*device, ReadCdCdb(0, 2), 2 * kFrameBytes).data, Frames(other_->Image(), 0, 2));
  EXPECT_EQ(drive->Image().LeadOut(), 50u);
}

// Atapi differs from NoMediumThenChanged only in the key of the first sense, 2 (not ready) for 6
// (unit attention). NeverChanged stops after 3Ah, so the handle is never told by a 28h that the
// disc is another one.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmulatedDriveChange,
    ::testing::Values(ChangeCase{"MediumChanged", ChangeReport::MediumChanged, {{6, 0x28, 0}}},
                      ChangeCase{
                          "NoMediumThenChanged", ChangeReport::NoMediumThenChanged, {{6, 0x3A, 0}, {6, 0x28, 0}}},
                      ChangeCase{"Atapi", ChangeReport::NotReadyThenChanged, {{2, 0x3A, 0}, {6, 0x28, 0}}},
                      ChangeCase{"NeverChanged", ChangeReport::NoMediumNeverChanged, {{6, 0x3A, 0}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(EmulatedDriveMedia, AnOpenTrayAndAnEmptyDriveAreNotReady) {
  auto drive = Drive();
  auto device = drive->Open(true);
  ASSERT_TRUE(drive->OpenTray());
  // The last code separates the two states: 2 while the tray is open, 0 once it is closed on
  // nothing.
  EXPECT_EQ(CodeOf(SendCommand(*device, kReadCapacity, 8)), (Code{2, 0x3A, 2}));
  // PutDisc works only on an open tray, and nullopt leaves it empty, so it has to come before
  // CloseTray.
  EXPECT_TRUE(drive->PutDisc(std::nullopt));
  drive->CloseTray();
  EXPECT_FALSE(drive->HasDisc());
  for (const auto& cdb : {kTestUnitReady, kReadCapacity, ReadTocCdb(false), ReadCdCdb(0, 1)})
    EXPECT_EQ(CodeOf(SendCommand(*device, cdb, cdb == kTestUnitReady ? 0 : 2352)), (Code{2, 0x3A, 0}));
  EXPECT_EQ(drive->Image().LeadOut(), 0u);
  EXPECT_FALSE(drive->PutDisc(Image()));  // the tray is closed
  EXPECT_EQ(SendCommand(*device, kInquiryCdb, 100).status, 0);
}

TEST_F(EmulatedDriveMedia, SpinUpAnswersBecomingReadyAfterTheChange) {
  EmulatedDriveOptions options;
  // Two commands that need the disc will be answered with 04h/01h. The unit attention comes first
  // and is not one of them: the first TEST UNIT READY gets 28h, the second and the first READ CD
  // get 04h, and the second READ CD succeeds.
  options.spinUpCommands = 2;
  auto drive = Drive(options);
  auto device = drive->Open(true);
  ASSERT_EQ(SendCommand(*device, {0x1B, 0, 0, 0, 0x02, 0}, 0).status, 0);  // eject
  ASSERT_EQ(SendCommand(*device, {0x1B, 0, 0, 0, 0x03, 0}, 0).status, 0);  // load
  EXPECT_EQ(CodeOf(SendCommand(*device, kTestUnitReady, 0)), (Code{6, 0x28, 0}));
  EXPECT_EQ(CodeOf(SendCommand(*device, kTestUnitReady, 0)), (Code{2, 0x04, 1}));
  EXPECT_EQ(SendCommand(*device, ModeSenseCdb(0x2A), 256).status, 0);  // needs no disc: not held back
  EXPECT_EQ(CodeOf(SendCommand(*device, ReadCdCdb(0, 1), 2352)), (Code{2, 0x04, 1}));
  EXPECT_EQ(SendCommand(*device, ReadCdCdb(0, 1), 2352).status, 0);
}

TEST_F(EmulatedDriveMedia, ALockedTrayRefusesEjectUntilAllowed) {
  EmulatedDriveOptions options;
  options.locked = true;
  auto drive = Drive(options);
  auto device = drive->Open(true);
  EXPECT_TRUE(drive->Locked());
  EXPECT_EQ(CodeOf(SendCommand(*device, kEject, 0)), (Code{5, 0x53, 2}));
  // The lock holds against the drive object's own methods as well as the eject command; both
  // return false and the old disc stays in.
  EXPECT_FALSE(drive->OpenTray());
  EXPECT_FALSE(drive->ChangeDisc(other_->Image()));
  EXPECT_FALSE(drive->TrayOpen());
  EXPECT_EQ(SendCommand(*device, PreventCdb(false), 0).status, 0);
  EXPECT_FALSE(drive->Locked());
  EXPECT_EQ(SendCommand(*device, kEject, 0).status, 0);
  EXPECT_TRUE(drive->TrayOpen());
  // Locking is accepted with the tray already open and does not close it.
  EXPECT_EQ(SendCommand(*device, PreventCdb(true), 0).status, 0);
  EXPECT_TRUE(drive->Locked());
}

TEST_F(EmulatedDriveMedia, MediaEventsReportRemovalThenNewMedia) {
  auto drive = Drive();
  auto device = drive->Open(true);
  // Returns the event code from byte 4 and the media status from byte 5, where bit 0 means tray
  // open and bit 1 disc present. A poll consumes its event, so a second one in a row gives code 0
  // with the same status.
  const auto poll = [&] {
    const CommandResult result = SendCommand(*device, EventCdb(), 8);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.data[2], 0x04);  // media class
    EXPECT_EQ(result.data[3], 0x10);  // supported: media
    return std::pair<int, int>{result.data[4], result.data[5]};
  };
  EXPECT_EQ(poll(), (std::pair{0, 0x02}));  // no change, disc present
  ASSERT_TRUE(drive->OpenTray());
  EXPECT_EQ(poll(), (std::pair{3, 0x01}));  // media removal, tray open
  EXPECT_EQ(poll(), (std::pair{0, 0x01}));
  drive->CloseTray();
  EXPECT_EQ(poll(), (std::pair{2, 0x02}));  // new media
  EXPECT_EQ(poll(), (std::pair{0, 0x02}));

  const CommandResult other = SendCommand(*device, EventCdb(0x02), 8);
  EXPECT_EQ(other.data[2], 0x80);  // no event of the classes asked for
  // The length counts the bytes after the length field itself: a bare 4-byte header leaves 2.
  EXPECT_EQ(other.data[1], 2);
  EXPECT_EQ(CodeOf(SendCommand(*device, EventCdb(0x10, 0), 8)), (Code{5, 0x24, 0}));  // asynchronous

  // The button of a locked drive: an eject request, the tray stays shut.
  EXPECT_EQ(CodeOf(SendCommand(*device, kTestUnitReady, 0)), (Code{6, 0x28, 0}));  // the load, held back so far
  ASSERT_EQ(SendCommand(*device, PreventCdb(true), 0).status, 0);
  EXPECT_FALSE(drive->OpenTray());
  EXPECT_EQ(poll(), (std::pair{1, 0x02}));
}

TEST_F(EmulatedDriveMedia, ReadsDuringChangesGetOneDiscOrASenseNeverAMix) {
  auto drive = Drive();
  std::atomic<bool> done = false;
  std::thread reader([&] {
    auto device = drive->Open(true);
    const std::vector<std::uint8_t> first = Frames(Image(), 0, 2);
    const std::vector<std::uint8_t> second = Frames(other_->Image(), 0, 2);
    while (!done) {
      const CommandResult read = SendCommand(*device, ReadCdCdb(0, 2), 2 * kFrameBytes);
      // Failed reads are expected here, since every swap leaves a sense behind. Only the data of a
      // good read is judged, both frames at once, so one frame from each disc would match neither
      // buffer.
      if (read.status == 0) {
        EXPECT_TRUE(read.data == first || read.data == second);
      }
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(drive->ChangeDisc(i % 2 == 0 ? other_->Image() : Image()));
  // Must be set before the join, because the reader loops until it sees it.
  done = true;
  reader.join();
}

}  // namespace
}  // namespace quor::testing
