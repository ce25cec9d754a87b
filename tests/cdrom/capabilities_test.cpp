// Capabilities from mode pages 2Ah and 0Dh (MODE SENSE once per drive object,
// the page walk, the 0xFF fill, slot sizes) and the two control commands.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cdrom/cd_rom.h"
#include "scripted_drive.h"
#include "support/test_devices.h"

namespace quor {
namespace {

using testing::ScriptedAnswers;
using testing::TestDevices;

// Every test registers its device under this number and hands the same number to InitDevice; the
// two must agree for the object to reach the device.
constexpr int kD = 3;
// Start values that no expectation in the tables equals. A getter that returns S_OK without
// writing therefore fails its test, and a getter that must refuse can be shown to have left its
// output alone.
constexpr VARIANT_BOOL kUnwrittenFlag = 7;
constexpr std::int32_t kUnwrittenNumber = 0x5A5A5A5A;

using FlagGetter = HRESULT (ICD_Rom::*)(VARIANT_BOOL*);
using NumberGetter = HRESULT (ICD_Rom::*)(std::int32_t*);

// A mode page of `length` bytes after its two header bytes, with `bytes` set
// (offsets from the page-code byte).
std::vector<std::uint8_t> Page(std::uint8_t code, std::size_t length,
                               const std::map<std::size_t, std::uint8_t>& bytes = {}) {
  // The length byte counts only what follows it, hence the two extra bytes. Offsets are set with
  // at(), which throws when a table row names a byte outside the page instead of writing past the
  // vector.
  std::vector<std::uint8_t> page(length + 2, 0);
  page[0] = code;
  page[1] = static_cast<std::uint8_t>(length);
  for (const auto& [offset, value] : bytes) page.at(offset) = value;
  return page;
}
// 18 bytes after the header make a 20-byte page, as much of page 2Ah as the drive object keeps.
std::vector<std::uint8_t> Page2A(const std::map<std::size_t, std::uint8_t>& bytes = {}) {
  return Page(0x2A, 18, bytes);
}
// 6 bytes after the header make an 8-byte page, again exactly what is kept of page 0Dh.
std::vector<std::uint8_t> Page0D(const std::map<std::size_t, std::uint8_t>& bytes = {}) { return Page(0x0D, 6, bytes); }

// MODE SENSE(10) data: the 8-byte header (mode data length counting from
// byte 2) and the pages.
std::vector<std::uint8_t> ModeSense(const std::vector<std::vector<std::uint8_t>>& pages) {
  std::vector<std::uint8_t> data(8, 0);
  for (const auto& p : pages) data.insert(data.end(), p.begin(), p.end());
  // The length field does not count its own two bytes. With both standard pages the data is 8 + 8
  // + 20 = 36 bytes, so the field holds 34 (0x0022). It is computed here once; bytes a test
  // appends afterwards lie outside the stated length.
  const std::size_t length = data.size() - 2;
  data[0] = static_cast<std::uint8_t>(length >> 8);
  data[1] = static_cast<std::uint8_t>(length & 0xFF);
  return data;
}

std::shared_ptr<ScriptedAnswers> Answers(std::vector<std::uint8_t> modeSense) {
  auto answers = std::make_shared<ScriptedAnswers>();
  answers->modeSense = std::move(modeSense);
  return answers;
}

// Each test gets its own device registry, installed in SetUp and removed in TearDown. Scripted
// gives the drive a fixed MODE SENSE answer, byte by byte, while Emulated attaches a drive that
// builds its own answers and logs the commands it receives. Both end in Initialised, so the
// returned object is ready for getters.
class CapabilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override { devices_ = TestDevices::Install(); }
  void TearDown() override { TestDevices::Uninstall(); }

  // The table tests call this repeatedly for the same kD and rely on the newest factory serving
  // the object created next.
  ComPtr<ICD_Rom> Scripted(std::vector<std::uint8_t> modeSense) {
    devices_->AddFactory(kD, testing::ScriptedFactory(Answers(std::move(modeSense))));
    return Initialised();
  }
  ComPtr<ICD_Rom> Emulated(std::shared_ptr<emulated::EmulatedDrive> drive) {
    devices_->Add(kD, std::move(drive));
    return Initialised();
  }
  // The requests InitDevice made are cleared, so what a test counts starts with its first getter.
  // An emulated drive's own command log is not cleared here; tests that count in it call
  // ClearCommandLog themselves.
  ComPtr<ICD_Rom> Initialised() {
    auto rom = CCD_Rom::Create();
    EXPECT_EQ(rom->InitDevice(kD), S_OK);
    devices_->ClearRequests();
    return rom;
  }

  // Counts by the first CDB byte, which is the SCSI opcode; 0x5A is MODE SENSE(10).
  int Sent(std::uint8_t opcode) const {
    int count = 0;
    for (const auto& r : devices_->Requests()) count += r.request.Cdb[0] == opcode ? 1 : 0;
    return count;
  }

  std::shared_ptr<TestDevices> devices_;
};

// Also asserts S_OK, so it suits initialised drives only. Tests of refused getters call the member
// pointer directly.
VARIANT_BOOL Flag(ICD_Rom& rom, FlagGetter getter) {
  VARIANT_BOOL value = kUnwrittenFlag;
  EXPECT_EQ((rom.*getter)(&value), S_OK);
  return value;
}

// S_OK is expected even where the page is absent; that case shows in the value, as -1.
std::int32_t Number(ICD_Rom& rom, NumberGetter getter) {
  std::int32_t value = kUnwrittenNumber;
  EXPECT_EQ((rom.*getter)(&value), S_OK);
  return value;
}

// The byte offset counts from the page-code byte, as in Page(), so a row's byte and mask can be
// put straight into a scripted page.
struct FlagCase {
  const char* name;
  FlagGetter getter;
  std::size_t byte;  // of page 2Ah
  std::uint8_t mask;
};

// One row per flag getter. Besides checking single bits, other tests walk this table to run every
// flag getter, so a getter added to the interface needs a row here to be covered by them.
const std::vector<FlagCase>& FlagCases() {
  static const std::vector<FlagCase> cases = {
      {"CanReadCDRMedia", &ICD_Rom::CanReadCDRMedia, 2, 0x01},
      {"CanReadCDEMedia", &ICD_Rom::CanReadCDEMedia, 2, 0x02},
      {"CanReadCDR2Media", &ICD_Rom::CanReadCDR2Media, 2, 0x04},
      {"CanWriteCDRMedia", &ICD_Rom::CanWriteCDRMedia, 3, 0x01},
      {"CanWriteCDEMedia", &ICD_Rom::CanWriteCDEMedia, 3, 0x02},
      {"CanPlayAudioCD", &ICD_Rom::CanPlayAudioCD, 4, 0x01},
      {"CanDeliverCompositeStream", &ICD_Rom::CanDeliverCompositeStream, 4, 0x02},
      {"SupportsDIOnPort1", &ICD_Rom::SupportsDIOnPort1, 4, 0x04},
      {"SupportsDIOnPort2", &ICD_Rom::SupportsDIOnPort2, 4, 0x08},
      {"CanReadForm1Sectors", &ICD_Rom::CanReadForm1Sectors, 4, 0x10},
      {"CanReadForm2Sectors", &ICD_Rom::CanReadForm2Sectors, 4, 0x20},
      {"CanReadMultiSessionCD", &ICD_Rom::CanReadMultiSessionCD, 4, 0x40},
      {"SupportsCDDA", &ICD_Rom::SupportsCDDA, 5, 0x01},
      {"SupportsStreamIsAccurate", &ICD_Rom::SupportsStreamIsAccurate, 5, 0x02},
      {"CanRWInfoBeReturnedInSubChannel", &ICD_Rom::CanRWInfoBeReturnedInSubChannel, 5, 0x04},
      {"IsRWInfoReturnedDeinterleavedAndErrorCorrected", &ICD_Rom::IsRWInfoReturnedDeinterleavedAndErrorCorrected, 5,
       0x08},
      {"SupportsC2ErrorPointers", &ICD_Rom::SupportsC2ErrorPointers, 5, 0x10},
      {"CanReturnISRCInfo", &ICD_Rom::CanReturnISRCInfo, 5, 0x20},
      {"CanReturnMediaCatalogNumber", &ICD_Rom::CanReturnMediaCatalogNumber, 5, 0x40},
      {"CanPreventAllowLockMediaInCDRom", &ICD_Rom::CanPreventAllowLockMediaInCDRom, 6, 0x01},
      {"IsCDRomLocked", &ICD_Rom::IsCDRomLocked, 6, 0x02},
      {"IsPreventJumperSet", &ICD_Rom::IsPreventJumperSet, 6, 0x04},
      {"CanCDRomEjectMediaViaStartStop", &ICD_Rom::CanCDRomEjectMediaViaStartStop, 6, 0x08},
      {"CanChannelVolumeBeControlledIndependently", &ICD_Rom::CanChannelVolumeBeControlledIndependently, 7, 0x01},
      {"CanChannelMuteBeControlledIndependently", &ICD_Rom::CanChannelMuteBeControlledIndependently, 7, 0x02},
      {"SupportsDiskPresent", &ICD_Rom::SupportsDiskPresent, 7, 0x04},
      {"SupportsSoftwareSlotSelection", &ICD_Rom::SupportsSoftwareSlotSelection, 7, 0x08},
  };
  return cases;
}

// A getter may appear in several rows; expected is the value it must decode from a page holding
// only the listed bytes.
struct NumberCase {
  const char* name;
  NumberGetter getter;
  std::uint8_t page;
  std::map<std::size_t, std::uint8_t> bytes;
  std::int32_t expected;
};

// The loading mechanism is the top three bits of byte 6: 0x29 is 001 01001 and gives 1, 0xE0 gives
// 7, 0x1F gives 0. Two-byte fields are big-endian and unsigned: 0x1B, 0x90 is 7056, and 0xFFFE
// stays 65534 instead of turning negative. The inactivity multiplier is the low four bits, so 0xF5
// gives 5.
const std::vector<NumberCase>& NumberCases() {
  static const std::vector<NumberCase> cases = {
      {"GetDiskLoadingMechanism", &ICD_Rom::GetDiskLoadingMechanism, 0x2A, {{6, 0x29}}, 1},
      {"GetDiskLoadingMechanism", &ICD_Rom::GetDiskLoadingMechanism, 0x2A, {{6, 0xE0}}, 7},
      {"GetDiskLoadingMechanism", &ICD_Rom::GetDiskLoadingMechanism, 0x2A, {{6, 0x1F}}, 0},
      {"GetMaxSpeed", &ICD_Rom::GetMaxSpeed, 0x2A, {{8, 0x1B}, {9, 0x90}}, 7056},
      {"GetMaxSpeed", &ICD_Rom::GetMaxSpeed, 0x2A, {{8, 0xFF}, {9, 0xFE}}, 0xFFFE},
      {"GetNumberDiscreteVolumeLevels",
       &ICD_Rom::GetNumberDiscreteVolumeLevels,
       0x2A,
       {{10, 0x01}, {11, 0x02}},
       0x0102},
      {"GetOutputBufferSize", &ICD_Rom::GetOutputBufferSize, 0x2A, {{12, 0x03}, {13, 0x04}}, 0x0304},
      {"GetCurrentReadSpeed", &ICD_Rom::GetCurrentReadSpeed, 0x2A, {{14, 0x05}, {15, 0x06}}, 0x0506},
      {"GetNumSUnitsPerM", &ICD_Rom::GetNumSUnitsPerM, 0x0D, {{4, 0x07}, {5, 0x3C}}, 0x073C},
      {"GetNumFUnitsPerS", &ICD_Rom::GetNumFUnitsPerS, 0x0D, {{6, 0x08}, {7, 0x4B}}, 0x084B},
      {"GetInactivityMultiplier", &ICD_Rom::GetInactivityMultiplier, 0x0D, {{3, 0xF5}}, 5},
  };
  return cases;
}

TEST_F(CapabilitiesTest, ModeSenseAsksForAllPagesOnceForEveryGetter) {
  auto drive = testing::MakeEmulatedDrive();
  auto rom = Emulated(drive);
  // InitDevice has already sent commands to the drive; dropping them lets the log below hold
  // nothing but the getters' traffic.
  drive->ClearCommandLog();
  for (const auto& c : FlagCases()) Flag(*rom, c.getter);
  for (const auto& c : NumberCases()) Number(*rom, c.getter);

  const auto& sent = devices_->Requests();
  ASSERT_EQ(sent.size(), 1u) << "the pages are fetched once per drive object";
  const auto& r = sent[0].request;
  // Page code 0x3F asks for all pages. Bytes 7 and 8 are the allocation length, 0x0100 = 256, and
  // must agree with DataTransferLength below. The ten-byte command is sent with two zero bytes
  // after it.
  EXPECT_EQ(std::vector<std::uint8_t>(r.Cdb, r.Cdb + r.CdbLength),
            (std::vector<std::uint8_t>{0x5A, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(r.SenseInfoLength, 0);
  // 1 is the pass-through value for a transfer from the device to the host.
  EXPECT_EQ(r.DataIn, 1);
  EXPECT_EQ(r.DataTransferLength, 256u);
  EXPECT_EQ(r.TimeOutValue, 5u);
  const auto log = drive->CommandLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].cdb.size(), 12u);
  EXPECT_EQ(log[0].length, 256u);
}

TEST_F(CapabilitiesTest, EachFlagGetterReadsItsOwnBit) {
  for (const FlagCase& c : FlagCases()) {
    SCOPED_TRACE(c.name);
    // With only this bit set in the whole page, a getter that looks at another byte or another bit
    // returns 0 and fails.
    auto set = Scripted(ModeSense({Page0D(), Page2A({{c.byte, c.mask}})}));
    EXPECT_EQ(Flag(*set, c.getter), 1);
    // The complement catches a mask that is too wide. For mask 0x04 the byte is 0xFB, and a getter
    // that tested more than its own bit would return 1.
    auto others = Scripted(ModeSense({Page0D(), Page2A({{c.byte, static_cast<std::uint8_t>(0xFF ^ c.mask)}})}));
    EXPECT_EQ(Flag(*others, c.getter), 0) << "every other bit of the byte set";
  }
}

TEST_F(CapabilitiesTest, EachNumberGetterReadsItsOwnField) {
  for (const NumberCase& c : NumberCases()) {
    SCOPED_TRACE(c.name);
    // The page not under test is still present, filled with zeros. The page 0Dh getters need this,
    // since they answer only when page 2Ah was found too.
    auto rom =
        Scripted(ModeSense({c.page == 0x0D ? Page0D(c.bytes) : Page0D(), c.page == 0x2A ? Page2A(c.bytes) : Page2A()}));
    EXPECT_EQ(Number(*rom, c.getter), c.expected);
  }
}

TEST_F(CapabilitiesTest, WorkedExamplesOfOneByte) {
  // 0x29 has bits 0, 3 and 5 set: locking supported (bit 0), not locked (bit 1 clear), eject
  // supported (bit 3), and loading mechanism 1 from the top three bits. One byte thus feeds four
  // of the checks below.
  auto rom = Scripted(ModeSense({Page2A({{5, 0x01}, {6, 0x29}})}));
  EXPECT_EQ(Flag(*rom, &ICD_Rom::SupportsCDDA), 1);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::SupportsStreamIsAccurate), 0);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::CanPreventAllowLockMediaInCDRom), 1);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::IsCDRomLocked), 0);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::CanCDRomEjectMediaViaStartStop), 1);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetDiskLoadingMechanism), 1);
}

// A missing page 2Ah is not an error to the caller. Through Flag and Number this also checks that
// every getter still returns S_OK, with 0 for a flag and -1 for a number.
void ExpectNoPage2A(ICD_Rom& rom) {
  for (const auto& c : FlagCases()) EXPECT_EQ(Flag(rom, c.getter), 0) << c.name;
  for (const auto& c : NumberCases()) EXPECT_EQ(Number(rom, c.getter), -1) << c.name;
}

TEST_F(CapabilitiesTest, Page0DWithoutPage2AAnswersNothing) {
  // The page holds a valid 75, so the -1 below can only come from page 2Ah being absent.
  auto rom = Scripted(ModeSense({Page0D({{6, 0x00}, {7, 75}})}));
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetNumFUnitsPerS), -1) << "page 2Ah's presence governs page 0Dh's getters too";
  ExpectNoPage2A(*rom);
}

TEST_F(CapabilitiesTest, ACommandThatDeliversNothingCountsAsFetchedWithoutPages) {
  auto rom = Scripted({});  // the 0xFF fill stands
  ExpectNoPage2A(*rom);
  // The line above ran every getter in both tables, so a count of one shows that an empty result
  // is remembered just as a full one is.
  EXPECT_EQ(Sent(0x5A), 1) << "not fetched again for the life of the drive object";
}

TEST_F(CapabilitiesTest, EmulatedDriveWithoutPages) {
  emulated::EmulatedDriveOptions options;
  options.pages = 0;
  auto rom = Emulated(testing::MakeEmulatedDrive(options));
  ExpectNoPage2A(*rom);
}

TEST_F(CapabilitiesTest, EmulatedDriveThatRefusesAllPagesAnswersFromEachPage) {
  emulated::EmulatedDriveOptions options;
  options.refuseAllPages = true;
  options.maxSpeed = 704;
  auto drive = testing::MakeEmulatedDrive(options);
  auto rom = Emulated(drive);
  drive->ClearCommandLog();
  EXPECT_EQ(Flag(*rom, &ICD_Rom::CanReadCDRMedia), 1);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::CanPlayAudioCD), 1);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::CanReturnISRCInfo), 1);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::CanCDRomEjectMediaViaStartStop), 1);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetMaxSpeed), 704);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetNumFUnitsPerS), 75);
  const auto log = drive->CommandLog();
  // The refused request for all pages is followed by one request for each of the two pages, and
  // the six getters above cause no more than that.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].cdb[2], 0x3F);
  EXPECT_EQ(log[1].cdb[2], 0x2A);
  EXPECT_EQ(log[2].cdb[2], 0x0D);
}

TEST_F(CapabilitiesTest, EmulatedDriveReportsItsMaximumSpeed) {
  emulated::EmulatedDriveOptions options;
  options.maxSpeed = 5644;
  auto rom = Emulated(testing::MakeEmulatedDrive(options));
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetMaxSpeed), 5644);
}

TEST_F(CapabilitiesTest, PageCodeIgnoresTheTopTwoBits) {
  auto page = Page2A({{8, 0x1B}, {9, 0x90}});
  // The code is the low six bits of the byte: 0xAA & 0x3F is 0x2A.
  page[0] = 0x80 | 0x2A;  // parameters-savable bit
  auto rom = Scripted(ModeSense({page}));
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetMaxSpeed), 7056);
}

TEST_F(CapabilitiesTest, OversizedPageKeepsItsFirstTwentyBytesAndTheWalkGoesOn) {
  std::map<std::size_t, std::uint8_t> bytes = {{8, 0x1B}, {9, 0x90}, {15, 0x42}};
  // Bytes 16 to 29 get a value that must not turn up elsewhere. The page is 30 bytes long and only
  // its first 20 are kept, while byte 15, the last one a getter here reads, lies inside them.
  for (std::size_t i = 16; i < 30; ++i) bytes[i] = 0xEE;
  auto rom = Scripted(ModeSense({Page(0x2A, 28, bytes), Page0D({{7, 75}})}));
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetMaxSpeed), 7056);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetCurrentReadSpeed), 0x42);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetNumFUnitsPerS), 75) << "the next page is found past all 30 bytes";
  // Byte 3 of the following page is zero. Had one of the 0xEE bytes been taken for it, this would
  // read 14, the low four bits of 0xEE.
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetInactivityMultiplier), 0);
}

TEST_F(CapabilitiesTest, OversizedPage0DKeepsEightBytes) {
  // Here the long page comes first: 32 bytes, of which 8 are kept. Page 2Ah is found only if the
  // walk advances by the length the page states and not by the length kept.
  auto rom = Scripted(ModeSense({Page(0x0D, 30, {{6, 0}, {7, 75}, {8, 0xEE}}), Page2A({{5, 0x01}})}));
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetNumFUnitsPerS), 75);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::SupportsCDDA), 1);
}

// An unknown page that fills the mode data up to `position`.
std::vector<std::uint8_t> FillerTo(std::size_t position) { return Page(0x01, position - 8 - 2); }

TEST_F(CapabilitiesTest, PageAtTheEndOfTheDataIsStoredOnlyAsFarAsTheData) {
  // Page 2Ah starts at byte 250 and claims 20 bytes; six lie inside the
  // 256-byte answer. Its byte 5 is there, its speed fields are not.
  auto page = Page2A({{5, 0x01}});
  // The length byte still says 18, so the page claims 20 bytes while bytes 0 to 5 are all that
  // exist. Byte 5 lands at 250 + 5 = 255, the last byte of the answer.
  page.resize(6);
  auto data = ModeSense({FillerTo(250), page});
  ASSERT_EQ(data.size(), 256u);
  // 65535 puts the stated end far outside the answer, so the walk has to stop at the buffer's end
  // as well as at the stated length.
  data[0] = 0xFF;  // a mode data length that runs past the buffer
  data[1] = 0xFF;
  auto rom = Scripted(data);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::SupportsCDDA), 1);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetMaxSpeed), 0) << "bytes the answer does not hold stay zero";
}

TEST_F(CapabilitiesTest, PageHeaderCutByTheBufferEndIsNotAPage) {
  // The filler ends at byte 254, leaving exactly one byte of the 256-byte buffer for the page
  // code.
  auto data = ModeSense({FillerTo(255)});
  data.push_back(0x2A);  // byte 255: a page code without its length byte
  // The length becomes 256. Counted from byte 2 it reaches past the buffer, so it is the buffer's
  // end, not the stated length, that must rule out this page.
  data[0] = 0x01;
  data[1] = 0x00;
  auto rom = Scripted(data);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetMaxSpeed), -1);
}

TEST_F(CapabilitiesTest, PagesPastTheModeDataLengthAreNotRead) {
  // The length written here covers the header and page 0Dh only: 8 + 8 - 2 = 14, which ends at
  // byte 16. The page 2Ah appended below starts right there and must stay unseen although its
  // bytes are delivered.
  auto data = ModeSense({Page0D({{7, 75}})});
  const auto page = Page2A({{8, 0x1B}, {9, 0x90}});
  data.insert(data.end(), page.begin(), page.end());  // in the buffer, outside the stated length
  auto rom = Scripted(data);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetMaxSpeed), -1);
}

// The copy stops at CdbLength, so a comparison checks the command's length together with its
// bytes.
std::vector<std::uint8_t> Cdb(const platform::ScsiPassThroughRequest& r) {
  return std::vector<std::uint8_t>(r.Cdb, r.Cdb + r.CdbLength);
}

// A request for a single page differs from the one for all pages in byte 2 alone; the allocation
// length stays 256.
std::vector<std::uint8_t> ModeSenseOf(std::uint8_t pageCode) {
  return {0x5A, 0x00, pageCode, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
}

TEST_F(CapabilitiesTest, RefusedAllPagesAsksForEachPageAlone) {
  auto answers = std::make_shared<ScriptedAnswers>();
  // What the refused request leaves in its data area (an earlier command's
  // pages, in a reused buffer) is not taken for an answer.
  answers->modeSense = ModeSense({Page0D({{7, 99}}), Page2A({{2, 0xFF}, {8, 0x11}, {9, 0x11}})});
  answers->refusedModePages = {0x3F};
  // These values differ from the refused answer above, so each getter shows its source. Byte 2 is
  // 0x03 here and 0xFF there, which is why CanReadCDR2Media (mask 0x04) must be 0. The speed is
  // 0x0B00 = 2816 here and would be 4369 (0x1111) from the refused data.
  answers->modePages[0x2A] =
      ModeSense({Page2A({{2, 0x03}, {4, 0x01}, {5, 0x20}, {6, 0x29}, {8, 0x0B}, {9, 0x00}, {12, 0x02}, {13, 0x00}})});
  answers->modePages[0x0D] = ModeSense({Page0D({{3, 0x05}, {5, 60}, {7, 75}})});
  devices_->AddFactory(kD, testing::ScriptedFactory(answers));
  auto rom = Initialised();

  EXPECT_EQ(Flag(*rom, &ICD_Rom::CanReadCDRMedia), 1);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::CanReadCDEMedia), 1);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::CanReadCDR2Media), 0) << "from page 2Ah asked alone, not the refused answer";
  EXPECT_EQ(Flag(*rom, &ICD_Rom::CanPlayAudioCD), 1);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::CanReturnISRCInfo), 1);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::CanCDRomEjectMediaViaStartStop), 1);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::CanPreventAllowLockMediaInCDRom), 1);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetMaxSpeed), 2816);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetOutputBufferSize), 512);
  // Byte 4 is left zero and byte 5 is 60, so the two-byte field reads 60.
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetNumSUnitsPerM), 60);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetNumFUnitsPerS), 75);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetInactivityMultiplier), 5);

  const auto& sent = devices_->Requests();
  ASSERT_EQ(sent.size(), 3u) << "all pages, then 2Ah and 0Dh, once for the life of the drive object";
  EXPECT_EQ(Cdb(sent[0].request), ModeSenseOf(0x3F));
  EXPECT_EQ(Cdb(sent[1].request), ModeSenseOf(0x2A));
  EXPECT_EQ(Cdb(sent[2].request), ModeSenseOf(0x0D));
  for (const auto& r : sent) {
    EXPECT_EQ(r.request.DataIn, 1);
    EXPECT_EQ(r.request.DataTransferLength, 256u);
  }
}

// Which of the pages asked for alone answer, and what the getters then say:
// page 2Ah governs every getter; page 0Dh's three need page 0Dh as well.
struct FallbackCase {
  // Name ends up in the gtest test name; the last three fields are what the getters must return
  // for that pair of answers.
  const char* name;
  bool page2A;
  bool page0D;
  std::int32_t maxSpeed;
  std::int32_t framesPerSecond;
  VARIANT_BOOL cdda;
};

class CapabilityFallbackTest : public CapabilitiesTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(CapabilityFallbackTest, GettersReportOnlyWhatAnswered) {
  const FallbackCase& c = GetParam();
  auto answers = std::make_shared<ScriptedAnswers>();
  answers->refusedModePages = {0x3F};
  answers->modePages[0x2A] = ModeSense({Page2A({{5, 0x01}, {8, 0x1B}, {9, 0x90}})});
  answers->modePages[0x0D] = ModeSense({Page0D({{7, 75}})});
  // Both pages are always scripted; a refusal takes precedence over the scripted page, so these
  // two lines alone decide what the drive answers.
  if (!c.page2A) answers->refusedModePages.insert(0x2A);
  if (!c.page0D) answers->refusedModePages.insert(0x0D);
  devices_->AddFactory(kD, testing::ScriptedFactory(answers));
  auto rom = Initialised();
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetMaxSpeed), c.maxSpeed);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetNumFUnitsPerS), c.framesPerSecond);
  EXPECT_EQ(Flag(*rom, &ICD_Rom::SupportsCDDA), c.cdda);
  // The count is three in every row: a refused page 2Ah does not stop the request for page 0Dh,
  // and no page is asked for twice.
  EXPECT_EQ(Sent(0x5A), 3);
}

// In Only0D the drive does deliver 75, yet the getter reports -1, because page 2Ah is missing. In
// Only2A the same -1 comes from page 0Dh itself being missing.
INSTANTIATE_TEST_SUITE_P(Pages, CapabilityFallbackTest,
                         ::testing::Values(FallbackCase{"Both", true, true, 7056, 75, 1},
                                           FallbackCase{"Only2A", true, false, 7056, -1, 1},
                                           FallbackCase{"Only0D", false, true, -1, -1, 0},
                                           FallbackCase{"Neither", false, false, -1, -1, 0}),
                         [](const ::testing::TestParamInfo<FallbackCase>& p) { return p.param.name; });

TEST_F(CapabilitiesTest, AllPagesAnsweredWithoutPage0DReportsNothingForItsGetters) {
  auto rom = Scripted(ModeSense({Page2A({{8, 0x1B}, {9, 0x90}})}));
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetMaxSpeed), 7056);
  // An absent page gives -1; a page that is present with empty fields would give 0.
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetNumSUnitsPerM), -1);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetNumFUnitsPerS), -1);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetInactivityMultiplier), -1);
  EXPECT_EQ(Sent(0x5A), 1) << "an answered all-pages request is not followed by single pages";
}

TEST_F(CapabilitiesTest, AllPagesThatFailOnTheWayAreAskedForAlone) {
  // A request that never completes at the drive (the first of its kind
  // here) is a refusal as much as a CHECK CONDITION is.
  auto answers = std::make_shared<ScriptedAnswers>();
  // No pages are scripted singly, so the two follow-up requests get this answer with both pages in
  // it, and each page is found in it by its code.
  answers->modeSense = ModeSense({Page0D({{7, 75}}), Page2A({{8, 0x1B}, {9, 0x90}})});
  int modeSenses = 0;
  // The counter belongs to the test and is captured by reference. If it were kept in the device,
  // every newly opened device would fail its own first MODE SENSE; this way just one request fails
  // in the whole test. It must outlive the devices that refer to it during the calls below.
  devices_->AddFactory(kD, [answers, &modeSenses](bool) -> std::unique_ptr<platform::ScsiDevice> {
    struct FailsFirstModeSense : testing::ScriptedDevice {
      FailsFirstModeSense(std::shared_ptr<const ScriptedAnswers> a, int& count)
          : ScriptedDevice(std::move(a)), count_(count) {}
      std::uint32_t PassThrough(platform::ScsiPassThroughRequest& request, std::span<std::uint8_t> data) override {
        // The opcode is tested first, so the count goes up for MODE SENSE and for no other
        // command. The failing call returns before the base class can fill the data area.
        if (request.Cdb[0] == 0x5A && count_++ == 0) return platform::kErrorIoDevice;
        return ScriptedDevice::PassThrough(request, data);
      }
      int& count_;
    };
    return std::make_unique<FailsFirstModeSense>(answers, modeSenses);
  });
  auto rom = Initialised();
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetMaxSpeed), 7056);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetNumFUnitsPerS), 75);
  // One failed request for all pages plus the two single ones that replace it.
  EXPECT_EQ(modeSenses, 3);
}

TEST_F(CapabilitiesTest, PagesStayAsFirstFetchedAcrossSpeedChangesAndInitDevice) {
  auto rom = Emulated(testing::MakeEmulatedDrive());
  const std::int32_t before = Number(*rom, &ICD_Rom::GetCurrentReadSpeed);
  ASSERT_EQ(rom->SetCurrentReadSpeed(706), S_OK);
  // The getter reports the page as first fetched, not the speed just set; a caller cannot use it
  // to confirm SetCurrentReadSpeed.
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetCurrentReadSpeed), before);
  ASSERT_EQ(rom->InitDevice(kD), S_OK);
  EXPECT_EQ(Number(*rom, &ICD_Rom::GetCurrentReadSpeed), before);
  // Neither the speed change nor the second InitDevice discards the stored pages, so there is
  // still a single MODE SENSE.
  EXPECT_EQ(Sent(0x5A), 1);
}

TEST_F(CapabilitiesTest, UninitialisedDriveRefusesEveryGetterWithoutACommand) {
  devices_->Add(kD, testing::MakeEmulatedDrive());
  auto rom = CCD_Rom::Create();
  for (const auto& c : FlagCases()) {
    VARIANT_BOOL value = kUnwrittenFlag;
    // An uninitialised object returns 1 and leaves the output untouched. That differs from an
    // initialised drive without pages, which returns S_OK and writes 0 or -1. The helpers Flag and
    // Number expect S_OK and cannot be used here.
    EXPECT_EQ(((*rom).*c.getter)(&value), 1) << c.name;
    EXPECT_EQ(value, kUnwrittenFlag) << c.name;
  }
  for (const auto& c : NumberCases()) {
    std::int32_t value = kUnwrittenNumber;
    EXPECT_EQ(((*rom).*c.getter)(&value), 1) << c.name;
    EXPECT_EQ(value, kUnwrittenNumber) << c.name;
  }
  EXPECT_TRUE(devices_->Requests().empty());
}

TEST_F(CapabilitiesTest, DriveWhoseInitDeviceFailedRefusesGetters) {
  devices_->AddUnopenable(kD);
  auto rom = CCD_Rom::Create();
  // After a failed InitDevice the object behaves as if it had never been initialised, and the
  // getters return 1 in the same way.
  EXPECT_EQ(rom->InitDevice(kD), 1);
  VARIANT_BOOL value = kUnwrittenFlag;
  EXPECT_EQ(rom->SupportsCDDA(&value), 1);
  std::int32_t speed = kUnwrittenNumber;
  EXPECT_EQ(rom->GetMaxSpeed(&speed), 1);
}

TEST_F(CapabilitiesTest, MethodsWithoutEffect) {
  // Bit 0x08 of byte 5 is the flag that the setter below is asked to clear; it still reads 1 at
  // the end.
  auto rom = Scripted(ModeSense({Page2A({{5, 0x08}})}));
  BString type = BString::FromUtf8("untouched");
  std::int32_t kind = kUnwrittenNumber;
  EXPECT_EQ(rom->GetSCSIDeviceType(64, &type, &kind), S_OK);
  EXPECT_EQ(type.ToUtf8(), "untouched");
  EXPECT_EQ(kind, kUnwrittenNumber);
  EXPECT_EQ(rom->SetIsRWInfoReturnedDeinterleavedAndErrorCorrected(0), S_OK);
  // This check has to come before the last getter, which sends the MODE SENSE that fetches the
  // pages.
  EXPECT_TRUE(devices_->Requests().empty());
  EXPECT_EQ(Flag(*rom, &ICD_Rom::IsRWInfoReturnedDeinterleavedAndErrorCorrected), 1);
}

// The call is a std::function because the two commands take different arguments; cdb is the
// complete command expected, including its length.
struct ControlCase {
  const char* name;
  std::function<HRESULT(ICD_Rom&)> call;
  std::vector<std::uint8_t> cdb;
};

TEST_F(CapabilitiesTest, ControlCommandsSendTheirExactBytes) {
  // In StartOrStopCD the first argument sets bit 1 of byte 4 and the second sets bit 0, so (1, 0)
  // gives 0x02 and (1, 1) gives 0x03. Any non-zero argument counts as one: (-1, 2) also gives
  // 0x03. PauseOrResumeCD works the other way round: 0 sets the resume bit in byte 8, and a
  // non-zero argument leaves it clear. The order of the rows matters, since the drive keeps its
  // state from one to the next.
  const std::vector<ControlCase> cases = {
      {"resume", [](ICD_Rom& r) { return r.PauseOrResumeCD(0); }, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0x01, 0}},
      {"pause", [](ICD_Rom& r) { return r.PauseOrResumeCD(1); }, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0x00, 0}},
      {"pause -1", [](ICD_Rom& r) { return r.PauseOrResumeCD(-1); }, {0x4B, 0, 0, 0, 0, 0, 0, 0, 0x00, 0}},
      {"eject", [](ICD_Rom& r) { return r.StartOrStopCD(1, 0); }, {0x1B, 0, 0, 0, 0x02, 0}},
      {"load", [](ICD_Rom& r) { return r.StartOrStopCD(1, 1); }, {0x1B, 0, 0, 0, 0x03, 0}},
      {"spin up", [](ICD_Rom& r) { return r.StartOrStopCD(0, 1); }, {0x1B, 0, 0, 0, 0x01, 0}},
      {"stop", [](ICD_Rom& r) { return r.StartOrStopCD(0, 0); }, {0x1B, 0, 0, 0, 0x00, 0}},
      {"any non-zero", [](ICD_Rom& r) { return r.StartOrStopCD(-1, 2); }, {0x1B, 0, 0, 0, 0x03, 0}},
  };
  auto drive = testing::MakeEmulatedDrive();
  auto rom = Emulated(drive);
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests and the drive's log are both emptied for each row, so front() below is this row's
    // first command and not a leftover from the row before.
    devices_->ClearRequests();
    drive->ClearCommandLog();
    EXPECT_EQ(c.call(*rom), S_OK);
    // A disc loaded by the previous case reports its media change on this
    // command, which is then sent again after the recovery: the command is
    // what the drive sees first.
    const auto& sent = devices_->Requests();
    ASSERT_FALSE(sent.empty());
    const auto& r = sent.front().request;
    EXPECT_EQ(std::vector<std::uint8_t>(r.Cdb, r.Cdb + r.CdbLength), c.cdb);
    // 2 is the pass-through value for an unspecified direction, which goes with the zero transfer
    // length of a command that carries no data.
    EXPECT_EQ(r.DataIn, 2);
    EXPECT_EQ(r.DataTransferLength, 0u);
    EXPECT_EQ(r.TimeOutValue, 5u);
    EXPECT_EQ(r.SenseInfoLength, 0);
    // If recovery commands came in between, the last request must again be the command itself,
    // which shows that it was repeated after them.
    EXPECT_EQ(sent.back().request.Cdb[0], c.cdb[0]);
    const auto log = drive->CommandLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().cdb, c.cdb);
    EXPECT_EQ(log.front().direction, 2);
  }
}

TEST_F(CapabilitiesTest, ControlCommandFailureIsReported) {
  auto drive = testing::MakeEmulatedDrive();
  auto rom = Emulated(drive);
  // The fault stays armed over both calls, so each of them has to report the failure on its own.
  drive->Arm(emulated::DriveFault::NeverAnswers);
  EXPECT_EQ(rom->PauseOrResumeCD(1), kStatusFailed);
  EXPECT_EQ(rom->StartOrStopCD(1, 0), kStatusFailed);
  drive->Disarm(emulated::DriveFault::NeverAnswers);
}

TEST_F(CapabilitiesTest, ControlOnAnUninitialisedDriveSendsNothing) {
  devices_->Add(kD, testing::MakeEmulatedDrive());
  auto rom = CCD_Rom::Create();
  // As with the getters, the result is 1 and the drive never sees a command, although a working
  // device is registered under kD.
  EXPECT_EQ(rom->PauseOrResumeCD(0), 1);
  EXPECT_EQ(rom->StartOrStopCD(1, 0), 1);
  EXPECT_TRUE(devices_->Requests().empty());
}

}  // namespace
}  // namespace quor
