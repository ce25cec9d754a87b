// The audio read path as a client sees it: Read in modes 0 and 1, what is
// refused before any command, the overlap that joins consecutive reads, and
// whole discs read through it on a steady and on a jittery emulated drive.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "emulated/emulated_drive.h"
#include "emulated/synthetic_disc.h"
#include "read_probe_drive.h"

namespace quor {
namespace {

using readtest::Bytes;
using readtest::CallRead;
using readtest::kD;
using readtest::kFrame;
using readtest::ReadOutcome;
using readtest::SentCommand;

Bytes ImageBytes(const emulated::DiscImage& image, std::uint32_t first, std::uint32_t frames) {
  const auto bytes = image.Bytes().subspan(std::size_t{first} * kFrame, std::size_t{frames} * kFrame);
  return Bytes(bytes.begin(), bytes.end());
}

// The image's bytes from `shift` on (zeros before its start and past its end).
Bytes ShiftedImage(const emulated::DiscImage& image, std::int64_t shift, std::size_t length) {
  const auto bytes = image.Bytes();
  Bytes shifted(length, 0);
  for (std::size_t i = 0; i < length; ++i) {
    const std::int64_t at = static_cast<std::int64_t>(i) + shift;
    if (at >= 0 && at < static_cast<std::int64_t>(bytes.size())) shifted[i] = bytes[static_cast<std::size_t>(at)];
  }
  return shifted;
}

// Equal, or where the first difference lies (a whole disc is too long to print).
::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << actual.size() << " bytes instead of " << expected.size();
  const auto difference = std::mismatch(actual.begin(), actual.end(), expected.begin());
  if (difference.first == actual.end()) return ::testing::AssertionSuccess();
  const auto at = difference.first - actual.begin();
  return ::testing::AssertionFailure() << "first difference at byte " << at << " (frame " << at / kFrame << ")";
}

// The start frame a read command was sent with (CDB bytes 3 to 5).
std::uint32_t StartOf(const std::vector<std::uint8_t>& cdb) { return cdb[3] << 16 | cdb[4] << 8 | cdb[5]; }

class AudioRead : public readtest::ReadFixture {
 protected:
  std::shared_ptr<emulated::EmulatedDrive> AddDisc(emulated::SyntheticDiscOptions disc,
                                                   emulated::EmulatedDriveOptions options = {}) {
    std::string error;
    auto image = emulated::MakeSyntheticDisc(disc, &error);
    EXPECT_TRUE(image) << error;
    drive_ = emulated::EmulatedDrive::Create(std::move(*image), std::move(options));
    devices_->Add(kD, drive_);
    return drive_;
  }

  // The start frames of the read commands since the last clear.
  std::vector<std::uint32_t> ReadStarts() const {
    std::vector<std::uint32_t> starts;
    for (const auto& c : drive_->CommandLog())
      if (readtest::IsReadCommand(c.cdb[0])) starts.push_back(StartOf(c.cdb));
    return starts;
  }

  // Reads the whole disc in consecutive reads of at most 26 frames, each
  // starting where the valid frames of the one before ended, and joins the
  // valid bytes as a client does.
  Bytes ReadWholeDisc(ICD_Rom& rom, std::int16_t mode) {
    constexpr std::int32_t kMost = 26;
    const auto leadOut = static_cast<std::int32_t>(drive_->Image().LeadOut());
    Bytes joined;
    std::int32_t overlap = 0;
    rom.GetNumOverlapFramesFromCDRom(&overlap);
    for (std::int32_t start = 0; start < leadOut;) {
      // A continuing mode-1 read is sent from `overlap` frames earlier.
      const std::int32_t left = leadOut - start;
      const std::int32_t frames = std::min(kMost, mode == 1 && start > 0 ? left + overlap : left);
      const ReadOutcome out = CallRead(rom, mode, frames, start);
      EXPECT_EQ(out.status, S_OK) << "at frame " << start;
      if (out.status != S_OK) break;
      EXPECT_EQ(out.StartFrame(), start);
      const Bytes valid = out.Valid();
      joined.insert(joined.end(), valid.begin(), valid.end());
      start = out.StartFrame() + static_cast<std::int32_t>(out.NumFrames());
    }
    return joined;
  }

  std::shared_ptr<emulated::EmulatedDrive> drive_;
};

constexpr emulated::SyntheticDiscOptions kSmallDisc{.audioTracks = 2, .trackFrames = 100};

TEST_F(AudioRead, ModeZeroHandsOutTheFramesAndSixNumbers) {
  AddDisc(kSmallDisc);
  auto rom = MakeRom();
  const ReadOutcome out = CallRead(*rom, 0, 5, 100);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(out.bufferType, VT_ARRAY_UI1);
  EXPECT_EQ(out.infoType, VT_ARRAY_UI4);
  EXPECT_EQ(out.info, std::vector<std::uint32_t>({5 * kFrame, 5 * kFrame, 5, 100, 0, 1}));
  EXPECT_TRUE(SameBytes(out.buffer, ImageBytes(drive_->Image(), 100, 5)));
}

struct Refusal {
  const char* name;
  std::int16_t mode;
  std::int32_t frames;
  std::int32_t overlap;
  std::int32_t jitter;
  std::size_t bufferBytes;  // the zero-filled outDataBuffer
};

class RefusedReads : public AudioRead, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedReads, FailWithZeroFilledOutputsAndNoCommand) {
  const Refusal c = GetParam();
  AddDisc(kSmallDisc);
  auto rom = MakeRom();
  rom->SetNumOverlapFramesFromCDRom(c.overlap);
  rom->SetNumJitterFramesFromCDRom(c.jitter);
  drive_->ClearCommandLog();

  const ReadOutcome out = CallRead(*rom, c.mode, c.frames, 10);
  EXPECT_EQ(out.status, kStatusFailed);
  EXPECT_EQ(out.infoType, VT_ARRAY_UI4);
  EXPECT_EQ(out.info, std::vector<std::uint32_t>(6, 0));
  EXPECT_EQ(out.bufferType, VT_ARRAY_UI1);
  EXPECT_EQ(out.buffer, Bytes(c.bufferBytes, 0));
  EXPECT_TRUE(drive_->CommandLog().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedReads,
    ::testing::Values(Refusal{"ModeTwo", 2, 4, 3, 1, 4 * kFrame}, Refusal{"NegativeMode", -1, 4, 3, 1, 4 * kFrame},
                      Refusal{"NoFrames", 0, 0, 3, 1, 0}, Refusal{"NegativeFrames", 0, -5, 3, 1, 0},
                      Refusal{"MoreFramesThanACommandCarries", 0, 256, 3, 1, 0},
                      Refusal{"FramesPastThirtyTwoBits", 1, INT_MAX, 3, 1, 0},
                      Refusal{"NegativeOverlap", 1, 4, -1, 1, 4 * kFrame},
                      Refusal{"NegativeJitter", 1, 4, 3, -1, 4 * kFrame},
                      Refusal{"JitterAboveOverlap", 1, 10, 3, 4, 10 * kFrame},
                      Refusal{"JitterAboveTheFramesAskedFor", 1, 4, 6, 5, 4 * kFrame}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AudioRead, ModeZeroDoesNotLookAtTheOverlapCounts) {
  AddDisc({.audioTracks = 2, .trackFrames = 150});
  auto rom = MakeRom();
  rom->SetNumOverlapFramesFromCDRom(-1);
  rom->SetNumJitterFramesFromCDRom(50);
  const ReadOutcome out = CallRead(*rom, 0, 255, 0);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_TRUE(SameBytes(out.buffer, ImageBytes(drive_->Image(), 0, 255)));
}

TEST_F(AudioRead, ModeOneOnAnEmptyOverlapBufferReadsAsModeZero) {
  AddDisc(kSmallDisc);
  auto plain = MakeRom();
  auto overlapped = MakeRom();
  const ReadOutcome zero = CallRead(*plain, 0, 5, 40);
  const ReadOutcome one = CallRead(*overlapped, 1, 5, 40);
  ASSERT_EQ(one.status, S_OK);
  EXPECT_EQ(one.info, zero.info);
  EXPECT_EQ(one.buffer, zero.buffer);
}

// With the default counts (overlap 3, jitter 1) and F the last frame
// delivered: a read asked to start at F + 1 is sent from F - 2, the frame F
// is found 4,704 bytes in, and the valid data starts three frames in.
TEST_F(AudioRead, TheWorkedExampleOnAnEmulatedDrive) {
  AddDisc(kSmallDisc);
  auto rom = MakeRom();
  ASSERT_EQ(CallRead(*rom, 1, 10, 0).status, S_OK);  // F = 9
  drive_->ClearCommandLog();

  const ReadOutcome out = CallRead(*rom, 1, 10, 10);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(ReadStarts(), std::vector<std::uint32_t>({7}));
  EXPECT_EQ(out.info, std::vector<std::uint32_t>({7 * kFrame, 10 * kFrame, 7, 10, 7056, 1}));
  EXPECT_TRUE(SameBytes(out.buffer, ImageBytes(drive_->Image(), 7, 10))) << "the whole span from byte 0";
  EXPECT_TRUE(SameBytes(out.Valid(), ImageBytes(drive_->Image(), 10, 7)));

  // The overlap buffer took the last valid frame, 16.
  drive_->ClearCommandLog();
  ASSERT_EQ(CallRead(*rom, 1, 10, 17).status, S_OK);
  EXPECT_EQ(ReadStarts(), std::vector<std::uint32_t>({14}));
}

TEST_F(AudioRead, AContinuingReadTooShortToKeepTheJitterFramesIsRefused) {
  AddDisc(kSmallDisc);
  auto rom = MakeRom();
  ASSERT_EQ(CallRead(*rom, 1, 10, 0).status, S_OK);
  drive_->ClearCommandLog();

  // Three frames from F - 2 hold F only where the match is not tried.
  EXPECT_EQ(CallRead(*rom, 1, 3, 10).status, kStatusFailed);
  EXPECT_TRUE(drive_->CommandLog().empty());

  // Four frames are the least that continue: one valid frame.
  const ReadOutcome out = CallRead(*rom, 1, 4, 10);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(out.info, std::vector<std::uint32_t>({kFrame, 4 * kFrame, 1, 10, 7056, 1}));
}

TEST_F(AudioRead, JitterZeroKeepsNothingSoReadsAreNeverMovedBack) {
  AddDisc(kSmallDisc);
  auto rom = MakeRom();
  rom->SetNumJitterFramesFromCDRom(0);
  ASSERT_EQ(CallRead(*rom, 1, 10, 0).status, S_OK);
  drive_->ClearCommandLog();
  const ReadOutcome out = CallRead(*rom, 1, 10, 10);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(ReadStarts(), std::vector<std::uint32_t>({10}));
  EXPECT_EQ(out.info, std::vector<std::uint32_t>({10 * kFrame, 10 * kFrame, 10, 10, 0, 1}));
}

TEST_F(AudioRead, AReadElsewhereDropsTheOverlapAndTheNextOneContinuesIt) {
  AddDisc(kSmallDisc);
  auto rom = MakeRom();
  ASSERT_EQ(CallRead(*rom, 1, 10, 0).status, S_OK);
  drive_->ClearCommandLog();
  const ReadOutcome elsewhere = CallRead(*rom, 1, 10, 50);
  ASSERT_EQ(elsewhere.status, S_OK);
  EXPECT_EQ(elsewhere.info, std::vector<std::uint32_t>({10 * kFrame, 10 * kFrame, 10, 50, 0, 1}));
  ASSERT_EQ(CallRead(*rom, 1, 10, 60).status, S_OK);
  EXPECT_EQ(ReadStarts(), std::vector<std::uint32_t>({50, 57}));
}

// The start frame is the client's own 32-bit number; the commands send its low
// 24 bits. A mode-1 read at the top of the signed range still works and keeps
// its last frame without the address arithmetic running out of range.
TEST_F(AudioRead, AModeOneReadAtTheTopOfTheSignedRangeIsReadAsAsked) {
  auto probe = AddProbe();
  probe->deliver = readtest::DeliverProbeFrames;
  auto rom = MakeRom();
  probe->Clear();
  const ReadOutcome out = CallRead(*rom, 1, 10, INT_MAX - 4);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(out.StartFrame(), INT_MAX - 4);
  EXPECT_EQ(out.NumFrames(), 10u);
  const auto sent = probe->Commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(StartOf(sent[0].cdb), 0xFFFFFBu);
}

// Frame 0 kept as the last frame delivered makes the overlap buffer count as
// empty: the next read is not moved back, nothing is matched, and reading
// goes on (the frame is dropped rather than looked for in every later read).
TEST_F(AudioRead, AnOverlapBufferHoldingFrameZeroCountsAsEmpty) {
  AddDisc(kSmallDisc);
  auto rom = MakeRom();
  ASSERT_EQ(CallRead(*rom, 1, 1, 0).status, S_OK);
  drive_->ClearCommandLog();
  const ReadOutcome out = CallRead(*rom, 1, 5, 1);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(out.info, std::vector<std::uint32_t>({5 * kFrame, 5 * kFrame, 5, 1, 0, 1}));
  ASSERT_EQ(CallRead(*rom, 1, 5, 6).status, S_OK);
  EXPECT_EQ(ReadStarts(), std::vector<std::uint32_t>({1, 3}));
}

TEST_F(AudioRead, AReadNearTheDiscStartMovesBackOnlyToFrameZero) {
  AddDisc(kSmallDisc);
  auto rom = MakeRom();
  ASSERT_EQ(CallRead(*rom, 1, 2, 0).status, S_OK);  // the overlap holds frame 1
  drive_->ClearCommandLog();
  const ReadOutcome out = CallRead(*rom, 1, 10, 2);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(ReadStarts(), std::vector<std::uint32_t>({0}));
  EXPECT_EQ(out.info, std::vector<std::uint32_t>({8 * kFrame, 10 * kFrame, 8, 2, 2 * kFrame, 1}));
  EXPECT_TRUE(SameBytes(out.Valid(), ImageBytes(drive_->Image(), 2, 8)));
}

TEST_F(AudioRead, AChangedOverlapCountRebuildsTheOverlapBuffer) {
  AddDisc(kSmallDisc);
  auto rom = MakeRom();
  ASSERT_EQ(CallRead(*rom, 1, 10, 0).status, S_OK);
  rom->SetNumOverlapFramesFromCDRom(5);
  drive_->ClearCommandLog();
  ASSERT_EQ(CallRead(*rom, 1, 10, 10).status, S_OK);  // a new, empty buffer
  const ReadOutcome out = CallRead(*rom, 1, 10, 20);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(ReadStarts(), std::vector<std::uint32_t>({10, 15}));
  EXPECT_EQ(out.info, std::vector<std::uint32_t>({5 * kFrame, 10 * kFrame, 5, 20, 5 * kFrame, 1}));
}

TEST_F(AudioRead, AChangedJitterCountDropsTheFramesKeptForTheOldOne) {
  AddDisc(kSmallDisc);
  auto rom = MakeRom();
  ASSERT_EQ(CallRead(*rom, 1, 10, 0).status, S_OK);
  rom->SetNumJitterFramesFromCDRom(2);
  drive_->ClearCommandLog();
  ASSERT_EQ(CallRead(*rom, 1, 10, 10).status, S_OK);  // keeps frames 18 and 19
  const ReadOutcome out = CallRead(*rom, 1, 10, 20);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(ReadStarts(), std::vector<std::uint32_t>({10, 17}));
  EXPECT_EQ(out.info, std::vector<std::uint32_t>({7 * kFrame, 10 * kFrame, 7, 20, 3 * kFrame, 1}));
  EXPECT_TRUE(SameBytes(out.Valid(), ImageBytes(drive_->Image(), 20, 7)));
}

// A drive that delivers different bytes at every read: the overlap is never
// found. Every attempt starts again from the range asked for, so all three
// are sent from F - 2 and look for the overlap; the overlap buffer keeps its
// frames for the next Read.
TEST_F(AudioRead, NoMatchInThreeAttemptsFailsAndKeepsTheOverlap) {
  auto probe = AddProbe();
  bool scramble = false;
  int reads = 0;
  probe->deliver = [&](const SentCommand& command, std::span<std::uint8_t> data) {
    readtest::DeliverProbeFrames(command, data);
    if (scramble)
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(data[i] ^ (reads * 37 + 1));
    ++reads;
  };
  auto rom = MakeRom();
  ASSERT_EQ(CallRead(*rom, 1, 10, 0).status, S_OK);

  scramble = true;
  probe->Clear();
  const ReadOutcome failed = CallRead(*rom, 1, 10, 10);
  EXPECT_EQ(failed.status, kStatusFailed);
  EXPECT_EQ(failed.info, std::vector<std::uint32_t>(6, 0));
  EXPECT_EQ(failed.buffer, Bytes(10 * kFrame, 0));
  std::vector<std::uint32_t> starts;
  for (const auto& c : probe->Commands()) starts.push_back(StartOf(c.cdb));
  EXPECT_EQ(starts, std::vector<std::uint32_t>({7, 7, 7}));

  scramble = false;
  const ReadOutcome out = CallRead(*rom, 1, 10, 10);
  ASSERT_EQ(out.status, S_OK);
  EXPECT_EQ(out.info, std::vector<std::uint32_t>({7 * kFrame, 10 * kFrame, 7, 10, 7056, 1}));
}

// Every track starts with 40 frames of digital silence, where the overlap
// matches at every byte position: the nearest match keeps the join exact.
TEST_F(AudioRead, ConsecutiveModeOneReadsOfASteadyDriveJoinToTheImageExactly) {
  AddDisc({.audioTracks = 3, .trackFrames = 150, .silenceStartFrames = 40});
  auto rom = MakeRom();
  const Bytes joined = ReadWholeDisc(*rom, 1);
  const auto image = drive_->Image().Bytes();
  EXPECT_TRUE(SameBytes(joined, Bytes(image.begin(), image.end())));
}

constexpr std::uint32_t kJitter = 588;  // bytes, 147 samples

TEST_F(AudioRead, OnAJitteryDriveModeOneJoinsOneContiguousRunOfTheImage) {
  emulated::EmulatedDriveOptions options;
  options.jitterBytes = kJitter;
  options.seed = 7;
  AddDisc({.audioTracks = 2, .trackFrames = 200}, options);
  auto rom = MakeRom();
  drive_->ClearCommandLog();
  const Bytes joined = ReadWholeDisc(*rom, 1);

  // The run is shifted by where the first read landed, and stays so.
  std::set<std::int32_t> shifts;
  std::int32_t first = 0;
  bool seenFirst = false;
  for (const auto& c : drive_->CommandLog()) {
    if (!readtest::IsReadCommand(c.cdb[0])) continue;
    if (!seenFirst) first = c.jitterShift;
    seenFirst = true;
    shifts.insert(c.jitterShift);
  }
  ASSERT_TRUE(seenFirst);
  EXPECT_GT(shifts.size(), 5u) << "the reads landed at many different places";
  EXPECT_LE(std::abs(first), static_cast<std::int32_t>(kJitter));
  EXPECT_EQ(joined.size(), drive_->Image().Bytes().size());
  EXPECT_TRUE(SameBytes(joined, ShiftedImage(drive_->Image(), first, joined.size())));
}

TEST_F(AudioRead, OnAJitteryDriveModeZeroReadsDoNotJoinToAnyRunOfTheImage) {
  emulated::EmulatedDriveOptions options;
  options.jitterBytes = kJitter;
  options.seed = 7;
  AddDisc({.audioTracks = 2, .trackFrames = 200}, options);
  auto rom = MakeRom();
  const Bytes joined = ReadWholeDisc(*rom, 0);
  EXPECT_EQ(joined.size(), drive_->Image().Bytes().size());
  for (std::int64_t shift = -std::int64_t{kJitter}; shift <= kJitter; shift += 4)
    EXPECT_FALSE(SameBytes(joined, ShiftedImage(drive_->Image(), shift, joined.size()))) << "shift " << shift;
}

TEST_F(AudioRead, TheCountsHaveTheirDefaultsAndAreStoredUnchecked) {
  auto rom = CCD_Rom::Create();  // no InitDevice needed
  std::int32_t overlap = 0;
  std::int32_t jitter = 0;
  EXPECT_EQ(rom->GetNumOverlapFramesFromCDRom(&overlap), S_OK);
  EXPECT_EQ(rom->GetNumJitterFramesFromCDRom(&jitter), S_OK);
  EXPECT_EQ(overlap, 3);
  EXPECT_EQ(jitter, 1);
  EXPECT_EQ(rom->SetNumOverlapFramesFromCDRom(-7), S_OK);
  EXPECT_EQ(rom->SetNumJitterFramesFromCDRom(100000), S_OK);
  rom->GetNumOverlapFramesFromCDRom(&overlap);
  rom->GetNumJitterFramesFromCDRom(&jitter);
  EXPECT_EQ(overlap, -7);
  EXPECT_EQ(jitter, 100000);
  EXPECT_EQ(rom->GetNumOverlapFramesFromCDRom(nullptr), E_POINTER);
  EXPECT_EQ(rom->GetNumJitterFramesFromCDRom(nullptr), E_POINTER);
  Variant data;
  EXPECT_EQ(rom->Read(0, 1, 0, &data, nullptr), E_POINTER);
}

}  // namespace
}  // namespace quor
