// The table of contents: READ TOC's exact request, the address form each
// method uses, the track questions, the array handed out, and tables that
// reach past their 100 descriptors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cdrom/cd_rom.h"
#include "cdrom/table_of_contents.h"
#include "scripted_drive.h"
#include "support/emulated_disc.h"
#include "support/test_devices.h"

namespace quor {
namespace {

using emulated::ImageTrack;
using testing::ScriptedAnswers;
using testing::TestDevices;
using testing::TocAnswers;
using testing::TocEntry;

// Drive number under which a test registers its device and which Initialised passes to InitDevice.
// The two must agree, or the drive object would not find the test's device.
constexpr int kD = 3;
// Placed in an output before the call, so that a method which writes nothing can be told from one
// which writes 0. None of the start frames or lengths expected here has this value.
constexpr std::uint32_t kUnwritten = 0xDEADBEEF;

// An emulated drive holding a disc of `tracks`, the lead-out at `leadOut`.
std::shared_ptr<emulated::EmulatedDrive> DiscDrive(std::vector<ImageTrack> tracks, std::uint32_t leadOut) {
  // The image needs bytes for each frame up to the lead-out, session gaps included, though the
  // tests here ask for the table and not for the frames.
  std::vector<std::uint8_t> frames(static_cast<std::size_t>(leadOut) * emulated::kFrameBytes, 0x11);
  return emulated::EmulatedDrive::Create(emulated::DiscImage::FromMemory(std::move(tracks), std::move(frames)), {});
}

// Audio tracks 1 to `count`, each `length` frames, from frame 0.
std::vector<ImageTrack> AudioTracks(int count, std::uint32_t length) {
  std::vector<ImageTrack> tracks;
  for (int n = 1; n <= count; ++n) {
    // Tracks follow each other without a gap: with a length of 1000, track 12 starts at 11 * 1000
    // = 11000 and ends at 12000. A caller that wants no space before the lead-out passes count *
    // length as `leadOut`.
    tracks.push_back({n, true, static_cast<std::uint32_t>(n - 1) * length, length});
  }
  return tracks;
}

// Holds the three parts as int, so bytes taken from the array compare by value with what ToMsf
// computes.
struct Msf {
  int minute, second, frame;
  friend bool operator==(const Msf&, const Msf&) = default;
};
// Adds the 150-frame lead-in, then splits at 75 frames a second and 4500 a minute. Block 14130
// becomes 14280: minute 3, second 190 % 60 = 10, frame 30.
Msf ToMsf(std::uint32_t lba) {
  const std::uint32_t f = lba + 150;
  return {static_cast<int>(f / 4500), static_cast<int>(f / 75 % 60), static_cast<int>(f % 75)};
}

// Each test registers one device through Drive or Scripted, which then open it. Requests are
// recorded by the installed provider, so SetUp must run before a device is added and TearDown
// takes the provider away again.
class TableOfContentsTest : public ::testing::Test {
 protected:
  void SetUp() override { devices_ = TestDevices::Install(); }
  void TearDown() override { TestDevices::Uninstall(); }

  // The device is added before InitDevice runs, because InitDevice is given only the drive number.
  ComPtr<ICD_Rom> Drive(std::shared_ptr<emulated::EmulatedDrive> drive) {
    devices_->Add(kD, std::move(drive));
    return Initialised();
  }
  ComPtr<ICD_Rom> Scripted(std::shared_ptr<const ScriptedAnswers> answers) {
    devices_->AddFactory(kD, testing::ScriptedFactory(std::move(answers)));
    return Initialised();
  }
  // Clearing the requests drops whatever InitDevice sent, so the counts and indexes a test takes
  // from Sent start at its own first call.
  ComPtr<ICD_Rom> Initialised() {
    auto rom = CCD_Rom::Create();
    EXPECT_EQ(rom->InitDevice(kD), S_OK);
    devices_->ClearRequests();
    return rom;
  }

  // Returns copies, so a test may keep the list and go on to clear the requests or send more.
  std::vector<platform::ScsiPassThroughRequest> Sent() const {
    std::vector<platform::ScsiPassThroughRequest> sent;
    for (const auto& r : devices_->Requests()) sent.push_back(r.request);
    return sent;
  }

  std::shared_ptr<TestDevices> devices_;
};

// The starting values differ from the results the tests expect of a read, so an output left alone
// is visible. The uninitialised-drive test relies on this for the length and both track numbers.
struct TocRead {
  HRESULT status = -1;
  std::uint16_t length = 0x5555;
  std::uint8_t first = 0x55;
  std::uint8_t last = 0x55;
  Variant array;
};
TocRead ReadToc(ICD_Rom& rom) {
  TocRead r;
  r.status = rom.ReadTableOfContents(&r.length, &r.first, &r.last, &r.array);
  return r;
}

// The call must report S_OK even for a track that is not found. The only sign of a missing track
// is that the frame keeps kUnwritten.
std::uint32_t StartFrame(ICD_Rom& rom, std::uint32_t track) {
  std::uint32_t frame = kUnwritten;
  EXPECT_EQ(rom.GetStartFrameOfTrack(track, &frame), S_OK);
  return frame;
}

// Returns the status with the value because both matter: 0 with a length for a known track, 1 with
// nothing written for an unknown one, and 0 with nothing written on a drive without InitDevice.
std::pair<HRESULT, std::uint32_t> Length(ICD_Rom& rom, std::uint16_t track) {
  std::uint32_t length = kUnwritten;
  const HRESULT status = rom.GetTrackLength(track, &length);
  return {status, length};
}

// The 7 is neither 0 nor 1, so a call that writes nothing fails whichever answer the test expects.
// IsLast and MsfFlag start from it for the same reason.
VARIANT_BOOL AudioOnly(ICD_Rom& rom) {
  VARIANT_BOOL value = 7;
  EXPECT_EQ(rom.IsDigitalAudioCD(&value), S_OK);
  return value;
}

VARIANT_BOOL IsLast(ICD_Rom& rom, std::uint16_t track) {
  VARIANT_BOOL value = 7;
  EXPECT_EQ(rom.IsLastAudioTrack(track, &value), S_OK);
  return value;
}

VARIANT_BOOL MsfFlag(ICD_Rom& rom) {
  VARIANT_BOOL value = 7;
  EXPECT_EQ(rom.IsTOCReturnedInMSFFormat(&value), S_OK);
  return value;
}

TEST_F(TableOfContentsTest, ReadTocSendsTheWholeTableRequest) {
  auto rom = Drive(DiscDrive(AudioTracks(2, 300), 600));
  StartFrame(*rom, 1);  // block form
  ReadToc(*rom);        // MSF form

  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u) << "one READ TOC per call, nothing cached";
  // Bytes 7 and 8 hold the allocation length, high byte first: 0x0324 = 804, a 4-byte header and
  // 100 descriptors of 8 bytes. The same number must appear as the transfer length. Bit 1 of byte
  // 1 asks for MSF addresses and is the one difference between the two commands.
  const std::vector<std::uint8_t> block = {0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x24, 0x00};
  const std::vector<std::uint8_t> msf = {0x43, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x24, 0x00};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& r = sent[i];
    EXPECT_EQ(std::vector<std::uint8_t>(r.Cdb, r.Cdb + r.CdbLength), i == 0 ? block : msf);
    // The request's own sizes and offsets are compared with plain numbers, so a change in the
    // structure's layout fails here instead of passing unnoticed.
    EXPECT_EQ(r.Length, 44);
    EXPECT_EQ(r.CdbLength, 10);
    EXPECT_EQ(r.SenseInfoLength, 32);
    EXPECT_EQ(r.DataIn, 1);
    EXPECT_EQ(r.DataTransferLength, 804u);
    EXPECT_EQ(r.TimeOutValue, 5u);
    EXPECT_EQ(r.SenseInfoOffset, 48u);
    // The CDB field is longer than this 10-byte command, and the unused rest must be zero.
    for (std::size_t b = r.CdbLength; b < sizeof r.Cdb; ++b) EXPECT_EQ(r.Cdb[b], 0) << "CDB byte " << b;
  }
}

TEST_F(TableOfContentsTest, TwelveTrackAudioDiscGivesAnEightByThirteenArrayInMsfForm) {
  const auto tracks = AudioTracks(12, 1000);
  auto rom = Drive(DiscDrive(tracks, 12000));
  const TocRead r = ReadToc(*rom);

  ASSERT_EQ(r.status, 1) << "ReadTableOfContents reports 1 when the table was read";
  EXPECT_EQ(r.first, 1);
  EXPECT_EQ(r.last, 12);
  EXPECT_EQ(r.length, 0x6A00) << "2 + 13 * 8 = 0x006A, handed out byte-swapped";
  // 0x2011 is VT_ARRAY (0x2000) with VT_UI1 (0x11): an array of bytes.
  ASSERT_EQ(r.array.Type(), 0x2011);
  const SafeArray& a = r.array.Array();
  ASSERT_EQ(a.Dimensions(), 2u);
  // The first index is the byte within a descriptor, the second the descriptor's position. Twelve
  // tracks and the lead-out make 13 positions.
  EXPECT_EQ(a.Count(0), 8u);
  EXPECT_EQ(a.Count(1), 13u);

  EXPECT_EQ(ToMsf(0), (Msf{0, 2, 0})) << "the lead-in's two seconds are counted";
  for (std::size_t i = 0; i < 13; ++i) {
    const bool leadOut = i == 12;
    // Byte 2 is the track number. Position i holds track i + 1, and the lead-out behind the last
    // track carries 0xAA.
    EXPECT_EQ(a.GetByte({2, i}), leadOut ? 0xAA : i + 1) << "descriptor " << i;
    const Msf expected = ToMsf(leadOut ? 12000 : tracks[i].start);
    // An MSF address uses three of the four address bytes: byte 4 stays 0, and bytes 5 to 7 are
    // minute, second and frame.
    EXPECT_EQ(a.GetByte({4, i}), 0);
    EXPECT_EQ((Msf{a.GetByte({5, i}), a.GetByte({6, i}), a.GetByte({7, i})}), expected) << "descriptor " << i;
  }
  // Raw memory: the descriptors back to back, the first dimension fastest.
  EXPECT_EQ(a.Bytes()[12 * 8 + 2], 0xAA);
}

TEST_F(TableOfContentsTest, TwoTrackDiscLengthComesOutByteSwapped) {
  auto rom = Drive(DiscDrive(AudioTracks(2, 300), 600));
  const TocRead r = ReadToc(*rom);
  // Three descriptors give 2 + 3 * 8 = 26 = 0x001A, which comes out as 0x1A00.
  EXPECT_EQ(r.length, 0x1A00);
  EXPECT_EQ(r.array.Array().Count(1), 3u);
}

TEST_F(TableOfContentsTest, StartFramesAreBlockAddressesSearchedByNumberBelowTheLeadOut) {
  auto rom = Drive(DiscDrive(AudioTracks(12, 1000), 12000));
  EXPECT_EQ(StartFrame(*rom, 1), 0u) << "no 150-frame offset is added";
  EXPECT_EQ(StartFrame(*rom, 12), 11000u);
  EXPECT_EQ(StartFrame(*rom, 0xAA), kUnwritten) << "the lead-out is not searched";
  EXPECT_EQ(StartFrame(*rom, 13), kUnwritten);
  EXPECT_EQ(StartFrame(*rom, 0), kUnwritten);
  // The low byte of 261 is 5, so a comparison cut to 8 bits would wrongly return track 5's start,
  // 4000.
  EXPECT_EQ(StartFrame(*rom, 256 + 5), kUnwritten) << "numbers above 255 never match a track-number byte";
}

TEST_F(TableOfContentsTest, TrackLengthsRunToTheNextDescriptor) {
  auto rom = Drive(DiscDrive(AudioTracks(12, 1000), 12345));
  EXPECT_EQ(Length(*rom, 1), std::make_pair(HRESULT{0}, 1000u));
  // 12345 - 11000 = 1345. The lead-out was put 345 frames past the regular end so that this length
  // differs from the others.
  EXPECT_EQ(Length(*rom, 12), std::make_pair(HRESULT{0}, 1345u)) << "the last track ends at the lead-out";
  EXPECT_EQ(Length(*rom, 13), std::make_pair(HRESULT{1}, kUnwritten));
  EXPECT_EQ(Length(*rom, 0), std::make_pair(HRESULT{1}, kUnwritten));
  // The largest 16-bit number must be turned down like any other beyond the last track. Adding 1
  // to it in 16 bits would wrap to 0.
  EXPECT_EQ(Length(*rom, 0xFFFF), std::make_pair(HRESULT{1}, kUnwritten));
}

TEST_F(TableOfContentsTest, DataTrackFirstMakesTheDiscNotAudioOnly) {
  std::vector<ImageTrack> tracks = {{1, false, 0, 2000}};
  // Track 10 starts at 2000 + 8 * 500 = 6000 and ends at 6500, the lead-out given below.
  for (int n = 2; n <= 10; ++n) tracks.push_back({n, true, 2000 + static_cast<std::uint32_t>(n - 2) * 500, 500});
  auto rom = Drive(DiscDrive(tracks, 6500));
  EXPECT_EQ(AudioOnly(*rom), 0);
  EXPECT_EQ(StartFrame(*rom, 2), 2000u) << "track 2 is descriptor 1";
  EXPECT_EQ(IsLast(*rom, 10), 1);
}

TEST_F(TableOfContentsTest, AudioDiscIsAudioOnly) {
  auto rom = Drive(DiscDrive(AudioTracks(3, 300), 900));
  EXPECT_EQ(AudioOnly(*rom), 1);
}

TEST_F(TableOfContentsTest, EnhancedDiscEndsInItsDataTrack) {
  auto tracks = AudioTracks(12, 1000);
  // The track starts at 23400 and ends at 26400, the lead-out. Track 12 starts at 11000, so the
  // distance between the two starts is 12400.
  tracks.push_back({13, false, 12000 + 11400, 3000});  // recorded after the audio, past a session gap
  auto rom = Drive(DiscDrive(tracks, 26400));
  EXPECT_EQ(IsLast(*rom, 12), 0) << "the track's kind is not consulted";
  EXPECT_EQ(IsLast(*rom, 13), 1);
  EXPECT_EQ(Length(*rom, 12), std::make_pair(HRESULT{0}, 1000u + 11400u))
      << "on a single-session disc, runs up to the data track";
  EXPECT_EQ(AudioOnly(*rom), 0);
}

// An enhanced CD: audio tracks 1 to 3 of 1000 frames in the first session,
// the data track 4 opening the second, 11,400 frames after the audio
// session's lead-out.
constexpr std::uint32_t kEnhancedDataStart = 3000 + 11400;
// 14400 + 2000 = 16400, so the data track is 2000 frames long.
constexpr std::uint32_t kEnhancedLeadOut = kEnhancedDataStart + 2000;

// Gives a fresh, changeable set of answers on each call, so a test can spoil one of them without
// touching another test's drive.
std::shared_ptr<ScriptedAnswers> EnhancedCd() {
  auto answers = TocAnswers(
      1, 4, {{0, 1, 0}, {0, 2, 1000}, {0, 3, 2000}, {4, 4, kEnhancedDataStart}, {4, 0xAA, kEnhancedLeadOut}});
  // Two sessions, the last one opening with track 4 at the data track's start. This is what lets
  // the gap be taken off the track before it.
  answers->tocSessions = testing::TocSessionsAnswer(1, 2, {4, 4, kEnhancedDataStart});
  return answers;
}

TEST_F(TableOfContentsTest, EnhancedCdLastAudioTrackEndsAtItsSessionsLeadOut) {
  auto rom = Scripted(EnhancedCd());
  // The next descriptor is 14400 - 2000 = 12400 frames away; without the 11,400 frames between the
  // sessions, 1000 remain.
  EXPECT_EQ(Length(*rom, 3), std::make_pair(HRESULT{0}, 1000u)) << "the session gap is not part of track 3";
  const auto sent = Sent();
  // The table comes first, in block form, and shows an audio track followed by a data track. That
  // finding leads to the second command, checked below.
  ASSERT_EQ(sent.size(), 2u);
  const auto& sessions = sent[1];
  EXPECT_EQ(std::vector<std::uint8_t>(sessions.Cdb, sessions.Cdb + sessions.CdbLength),
            (std::vector<std::uint8_t>{0x43, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00}))
      << "READ TOC format 1 in block form, for the 12 bytes of one session descriptor";
  EXPECT_EQ(sessions.DataIn, 1);
  EXPECT_EQ(sessions.DataTransferLength, 12u);
  EXPECT_EQ(sessions.SenseInfoLength, 32);
  EXPECT_EQ(sessions.TimeOutValue, 5u);

  devices_->ClearRequests();
  EXPECT_EQ(Length(*rom, 2), std::make_pair(HRESULT{0}, 1000u));
  EXPECT_EQ(Length(*rom, 4), std::make_pair(HRESULT{0}, 2000u)) << "the data track runs to the lead-out";
  // Two calls, two commands: track 2 is followed by audio and track 4 is itself data, so each
  // needs the table alone.
  EXPECT_EQ(Sent().size(), 2u) << "only an audio track before a data track asks for the sessions";
  // Start frames and the table handed out (and so the CDDB disc identifier,
  // which is computed from the starts and the lead-out) stay as they were.
  EXPECT_EQ(StartFrame(*rom, 4), kEnhancedDataStart);
  const TocRead r = ReadToc(*rom);
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.last, 4);
  EXPECT_EQ((Msf{r.array.Array().GetByte({5, 3}), r.array.Array().GetByte({6, 3}), r.array.Array().GetByte({7, 3})}),
            ToMsf(kEnhancedDataStart));
}

TEST_F(TableOfContentsTest, EmulatedEnhancedCdEndsItsAudioAtTheSessionsLeadOut) {
  const testing::EmulatedDisc disc({.audioTracks = 2, .trackFrames = 300, .dataTrack = true, .dataSession = true});
  // The data track is the last in the image, so its start is where track 2 would end if the gap
  // were counted.
  const std::uint32_t dataStart = disc.Image().Tracks().back().start;
  ASSERT_EQ(dataStart, 600u + 11400u);
  auto rom = Drive(disc.MakeDrive());
  EXPECT_EQ(Length(*rom, 1), std::make_pair(HRESULT{0}, 300u));
  EXPECT_EQ(Length(*rom, 2), std::make_pair(HRESULT{0}, 300u)) << "not the 11,700 frames up to the data track";
  EXPECT_EQ(Length(*rom, 3), std::make_pair(HRESULT{0}, disc.Image().LeadOut() - dataStart));
  EXPECT_EQ(StartFrame(*rom, 3), dataStart);
}

TEST_F(TableOfContentsTest, DiscWhoseLastTrackIsAudioAsksForNoSessions) {
  // A data track first (a mixed-mode disc), then audio to the lead-out.
  auto rom = Scripted(TocAnswers(1, 3, {{4, 1, 0}, {0, 2, 5000}, {0, 3, 6000}, {0, 0xAA, 7000}}));
  // Data followed by audio is not the pattern that leads to a session request; the full distance
  // to track 2 counts.
  EXPECT_EQ(Length(*rom, 1), std::make_pair(HRESULT{0}, 5000u));
  EXPECT_EQ(Length(*rom, 2), std::make_pair(HRESULT{0}, 1000u));
  EXPECT_EQ(Length(*rom, 3), std::make_pair(HRESULT{0}, 1000u));
  for (const auto& r : Sent()) EXPECT_EQ(r.Cdb[2], 0x00) << "format 0 only";
}

// Session answers that say nothing about a gap before track 4: its audio
// neighbour keeps the length up to the data track.
struct SessionCase {
  const char* name;
  // Alters the answers of EnhancedCd before the drive object is made, so a case states only what
  // differs from a good disc.
  std::function<void(ScriptedAnswers&)> change;
  // The default is the uncorrected distance, 14400 - 2000 = 12400. Only a case that moves track 3
  // needs to give its own.
  std::uint32_t length = 1000 + 11400;  // of track 3
};

// Built on the table fixture, so the cases share its Scripted and its setup and add only the
// parameter.
class SessionGapTest : public TableOfContentsTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionGapTest, AudioTrackRunsUpToTheDataTrack) {
  auto answers = EnhancedCd();
  GetParam().change(*answers);
  auto rom = Scripted(answers);
  EXPECT_EQ(Length(*rom, 3), std::make_pair(HRESULT{0}, GetParam().length));
}

INSTANTIATE_TEST_SUITE_P(Sessions, SessionGapTest,
                         ::testing::Values(
                             // The drive refuses format 1; its data area still holds a well-formed
                             // answer (a reused buffer), which is not believed.
                             SessionCase{"FormatRefused", [](ScriptedAnswers& a) { a.refuseTocSessions = true; }},
                             SessionCase{"NothingDelivered", [](ScriptedAnswers& a) { a.tocSessions.clear(); }},
                             SessionCase{"OneSession",
                                         [](ScriptedAnswers& a) {
                                           // First and last session are both 1, so there is no
                                           // earlier session whose lead-out could lie before track
                                           // 4.
                                           a.tocSessions = testing::TocSessionsAnswer(1, 1, {0, 1, 0});
                                         }},
                             SessionCase{"LastSessionStartsElsewhere",
                                         [](ScriptedAnswers& a) {
                                           // The last session opens with track 3 at 2000, not with
                                           // the data track that follows it, so the answer does
                                           // not place a session border before track 4.
                                           a.tocSessions = testing::TocSessionsAnswer(1, 2, {0, 3, 2000});
                                         }},
                             SessionCase{"ShortAnswer",
                                         [](ScriptedAnswers& a) {
                                           // A data length of 2 covers just the two session
                                           // numbers. The descriptor's bytes are still delivered
                                           // behind them, but the length says they are not part of
                                           // the answer.
                                           a.tocSessions[0] = 0;
                                           a.tocSessions[1] = 2;  // a header alone
                                         }},
                             SessionCase{"GapLongerThanTheTrack",
                                         [](ScriptedAnswers& a) {
                                           // Track 3 starts 11,400 frames or less before the data track.
                                           auto changed = TocAnswers(1, 4,
                                                                     {{0, 1, 0},
                                                                      {0, 2, 1000},
                                                                      {0, 3, kEnhancedDataStart - 11400},
                                                                      {4, 4, kEnhancedDataStart},
                                                                      {4, 0xAA, kEnhancedLeadOut}});
                                           // Both address forms are replaced so that they still
                                           // describe one disc, while the session answer stays
                                           // valid. Track 3 now starts at 3000, and taking 11400
                                           // off its 11400 frames would leave no track at all.
                                           a.tocBlock = changed->tocBlock;
                                           a.tocMsf = changed->tocMsf;
                                         },
                                         11400}),
                         [](const ::testing::TestParamInfo<SessionCase>& p) { return p.param.name; });

// Every method picks its own form and leaves the client's flag as it was.
struct FormCase {
  const char* name;
  std::function<void(ICD_Rom&)> call;
  std::uint8_t msfByte;  // CDB byte 1 the method must send
};

TEST_F(TableOfContentsTest, EveryMethodUsesItsOwnFormAndKeepsTheFlag) {
  const std::vector<FormCase> cases = {
      {"GetStartFrameOfTrack", [](ICD_Rom& r) { StartFrame(r, 1); }, 0x00},
      {"GetTrackLength", [](ICD_Rom& r) { Length(r, 1); }, 0x00},
      {"ReadTableOfContents", [](ICD_Rom& r) { ReadToc(r); }, 0x02},
      {"IsDigitalAudioCD", [](ICD_Rom& r) { AudioOnly(r); }, 0x02},
      {"IsLastAudioTrack", [](ICD_Rom& r) { IsLast(r, 1); }, 0x02},
  };
  auto rom = Drive(DiscDrive(AudioTracks(2, 300), 600));
  for (const FormCase& c : cases) {
    // Both values are tried because a method that forced the flag to its own form and left it
    // there would go unnoticed when the flag already had that value.
    for (const VARIANT_BOOL flag : {VARIANT_BOOL{0}, VARIANT_BOOL{1}}) {
      SCOPED_TRACE(std::string(c.name) + (flag ? " with MSF set" : " with MSF clear"));
      rom->SetUseMSF(flag);
      devices_->ClearRequests();
      c.call(*rom);
      const auto sent = Sent();
      // One command also for GetTrackLength, since track 1 of this disc is followed by audio.
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].Cdb[1], c.msfByte);
      EXPECT_EQ(MsfFlag(*rom), flag);
    }
  }
}

TEST_F(TableOfContentsTest, MsfFlagStillSetAfterABlockAddressAnswer) {
  auto rom = Drive(DiscDrive(AudioTracks(2, 300), 600));
  rom->SetUseMSF(1);
  // In MSF form the start would be 300 + 150 = 450 frames, which is six seconds.
  EXPECT_EQ(StartFrame(*rom, 2), 300u) << "a block address, not 0:6:0";
  EXPECT_EQ(MsfFlag(*rom), 1);
  rom->SetUseMSF(-1);
  EXPECT_EQ(MsfFlag(*rom), 1) << "any value other than 0 sets the flag, reported as 1";
}

TEST_F(TableOfContentsTest, WithoutInitDeviceNothingIsSent) {
  // The device is there and would answer, so the silence checked at the end comes from the missing
  // InitDevice and not from a missing drive.
  devices_->Add(kD, DiscDrive(AudioTracks(2, 300), 600));
  auto rom = CCD_Rom::Create();

  const TocRead r = ReadToc(*rom);
  // 4 sets this apart from the 1 of a table that was read; the outputs keep the values TocRead
  // gave them.
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.length, 0x5555);
  EXPECT_EQ(r.first, 0x55);
  EXPECT_EQ(r.last, 0x55);
  EXPECT_TRUE(r.array.IsEmpty());
  EXPECT_EQ(StartFrame(*rom, 1), kUnwritten);
  // A caller cannot tell from the status alone that a length was delivered: here it is 0 as on
  // success, while an unknown track on an initialised drive gives 1.
  EXPECT_EQ(Length(*rom, 1), std::make_pair(HRESULT{0}, kUnwritten)) << "status 0, nothing written";
  EXPECT_EQ(AudioOnly(*rom), 1) << "an all-zero table lists no data track";
  // The last track of an all-zero table is 0, so 0 matches it and 1 does not.
  EXPECT_EQ(IsLast(*rom, 0), 1);
  EXPECT_EQ(IsLast(*rom, 1), 0);
  EXPECT_EQ(rom->SetUseMSF(1), S_OK);
  EXPECT_EQ(MsfFlag(*rom), 1);
  EXPECT_TRUE(devices_->Requests().empty());
}

TEST_F(TableOfContentsTest, ACommandThatDeliversNothingReadsAsADiscWithoutTracks) {
  auto rom = Scripted(std::make_shared<ScriptedAnswers>());
  const TocRead r = ReadToc(*rom);
  // The status stays 1 although no byte arrived. A client has to look at the last track number to
  // see that there is no table.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.length, 0);
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.last, 0);
  ASSERT_EQ(r.array.Type(), 0x2011);
  EXPECT_EQ(r.array.Array().Count(0), 8u);
  // The array has last + 1 columns, so a last track of 0 still gives one, filled with zeros.
  EXPECT_EQ(r.array.Array().Count(1), 1u);
  EXPECT_EQ(r.array.Array().Bytes().size(), 8u);
  for (const std::uint8_t b : r.array.Array().Bytes()) EXPECT_EQ(b, 0);
  for (const int track : {0, 1, 2, 99}) EXPECT_EQ(Length(*rom, static_cast<std::uint16_t>(track)).first, 1) << track;
  EXPECT_EQ(StartFrame(*rom, 1), kUnwritten);
  EXPECT_EQ(StartFrame(*rom, 0), kUnwritten) << "no position is searched when the last track is 0";
}

TEST_F(TableOfContentsTest, ACommandThatFailsReadsAsADiscWithoutTracks) {
  auto drive = DiscDrive(AudioTracks(2, 300), 600);
  auto rom = Drive(drive);
  // Armed only after Drive has run InitDevice, so the fault meets the READ TOC and not the setup.
  drive->Arm(emulated::DriveFault::NeverAnswers);
  const TocRead r = ReadToc(*rom);
  drive->Disarm(emulated::DriveFault::NeverAnswers);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.last, 0);
  EXPECT_EQ(r.array.Array().Count(1), 1u);
}

// A drive that says its last track is 120 while the table holds 100
// descriptors: every position past them reads as zero, none reads or writes
// beyond the table.
std::shared_ptr<ScriptedAnswers> PastTheTable(std::uint8_t last) {
  std::vector<TocEntry> entries;
  // The 100 entries fill the table's 804 bytes exactly, leaving no room for a lead-out. Position i
  // holds track i + 1 at 1000 + i * 100, so track 100 starts at 10900.
  for (std::uint32_t i = 0; i < 100; ++i) {
    entries.push_back({0, static_cast<std::uint8_t>(i + 1), 1000 + i * 100});
  }
  return TocAnswers(1, last, entries);
}

TEST_F(TableOfContentsTest, LastTrackAbove99LeavesTheArrayZeroPastTheTable) {
  auto rom = Scripted(PastTheTable(120));
  const TocRead r = ReadToc(*rom);
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.last, 120);
  const SafeArray& a = r.array.Array();
  // The column count follows the drive's last track, 120 + 1, and not the 100 descriptors that
  // fit. The copy therefore has to stop at the table's end while the array goes on.
  ASSERT_EQ(a.Count(1), 121u);
  EXPECT_EQ(a.GetByte({2, 99}), 100) << "the table's last descriptor is copied";
  for (std::size_t i = 100; i <= 120; ++i) {
    for (std::size_t j = 0; j < 8; ++j) EXPECT_EQ(a.GetByte({j, i}), 0) << "byte " << j << " of position " << i;
  }
}

TEST_F(TableOfContentsTest, LastTrack255ReadsZeroPastTheTableForEveryMethod) {
  auto rom = Scripted(PastTheTable(255));
  const TocRead r = ReadToc(*rom);
  // 255 + 1 columns need more than 8 bits; a count kept in a byte would wrap to 0.
  ASSERT_EQ(r.array.Array().Count(1), 256u);
  EXPECT_EQ(AudioOnly(*rom), 1) << "positions past the table carry no data bit";
  EXPECT_EQ(IsLast(*rom, 255), 1);
  EXPECT_EQ(StartFrame(*rom, 100), 1000u + 99 * 100);
  EXPECT_EQ(StartFrame(*rom, 0), 0u) << "position 100 reads as a zero descriptor, track number 0, address 0";
  // Track 100 starts in the table and ends at position 100, which reads as 0.
  EXPECT_EQ(Length(*rom, 100), std::make_pair(HRESULT{0}, 0u - (1000u + 99 * 100)));
  // Positions 199 and 200 both lie past the table and read as 0, so the length is 0 - 0 with a
  // success status.
  EXPECT_EQ(Length(*rom, 200), std::make_pair(HRESULT{0}, 0u));
  EXPECT_EQ(Length(*rom, 255), std::make_pair(HRESULT{0}, 0u));
  // 256 is above the last track, so it is turned down by the same rule as track 13 on a disc of
  // twelve.
  EXPECT_EQ(Length(*rom, 256).first, 1);
}

TEST_F(TableOfContentsTest, FirstTrackOtherThanOneIsTakenByPosition) {
  // Tracks 3 to 5: four descriptors, the lead-out at position 3.
  auto rom = Scripted(TocAnswers(3, 5, {{0, 3, 0}, {0, 4, 400}, {0, 5, 900}, {0, 0xAA, 1500}}));
  const TocRead r = ReadToc(*rom);
  EXPECT_EQ(r.first, 3);
  EXPECT_EQ(r.array.Array().Count(1), 6u) << "last + 1 columns, the two past the lead-out zero";
  EXPECT_EQ(r.array.Array().GetByte({2, 3}), 0xAA);
  EXPECT_EQ(StartFrame(*rom, 5), 900u) << "found by number";
  // Lengths go by position where start frames go by number: track 1 means position 0, which holds
  // track 3, and 400 - 0 = 400. On a disc that does not start at track 1 the two methods thus
  // speak of different tracks.
  EXPECT_EQ(Length(*rom, 1), std::make_pair(HRESULT{0}, 400u)) << "position 0 to 1";
}

TEST_F(TableOfContentsTest, RecordReaderUnpacksWhatReadTableOfContentsHandsOut) {
  auto rom = Scripted(TocAnswers(1, 2, {{0, 1, 0}, {4, 2, 14130}, {0, 0xAA, 31350}}));
  // Cleared although the record is read in MSF form, so the check after the call shows that the
  // reader leaves the client's flag alone.
  rom->SetUseMSF(0);
  TableOfContents table;
  ASSERT_EQ(ReadTableOfContentsRecord(*rom, table), 1);
  EXPECT_EQ(MsfFlag(*rom), 0);
  EXPECT_EQ(table.DataLength[0], 0x00);
  // ReadTableOfContents hands the length out as 0x1A00; in the record the bytes stand as 00 1A
  // again.
  EXPECT_EQ(table.DataLength[1], 0x1A) << "the length field as the drive wrote it, big-endian";
  EXPECT_EQ(table.FirstTrack, 1);
  EXPECT_EQ(table.LastTrack, 2);
  const auto expected = testing::TocAnswer(1, 2, {{0, 1, 0}, {4, 2, 14130}, {0, 0xAA, 31350}}, true);
  // Compares the record's raw memory with the drive's answer, 4 + 3 * 8 = 28 bytes. This holds
  // only while TableOfContents has the wire layout, with no padding between its fields.
  EXPECT_EQ(std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&table),
                                      reinterpret_cast<const std::uint8_t*>(&table) + expected.size()),
            expected);
  EXPECT_EQ(table.Descriptors[1].StartAddress[1], 3) << "track 2 at 3:10:30";
  // Last track 2 gives three descriptors, positions 0 to 2, so position 3 is the first that
  // nothing is copied into.
  EXPECT_EQ(table.Descriptors[3].TrackNumber, 0) << "positions past the last track stay zero";
}

TEST_F(TableOfContentsTest, RecordReaderOnAnUninitialisedDriveLeavesTheTableZero) {
  auto rom = CCD_Rom::Create();
  TableOfContents table;
  // Set beforehand so that the 0 expected below proves the reader clears the record even when the
  // read fails.
  table.LastTrack = 9;
  EXPECT_EQ(ReadTableOfContentsRecord(*rom, table), 4);
  EXPECT_EQ(table.LastTrack, 0);
}

}  // namespace
}  // namespace quor
