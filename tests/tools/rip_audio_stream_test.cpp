// The client's read loop: consecutive mode-1 reads of 255 frames that join
// where the valid frames of the one before ended, on a steady and on a
// jittery emulated drive, up to the lead-out; and what it does with a drive
// that fails or hands back data that does not continue the stream.
#include <gtest/gtest.h>

#include "rip_fixture.h"
#include "support/stub_rom.h"
#include "tools/rip/audio_stream.h"
#include "tools/rip/rip_error.h"

namespace quor::testing {
namespace {

using rip::kFrameBytes;
using rip::ReadMode;

class AudioStream : public RipFixture {
 protected:
  Bytes Read(ICD_Rom& rom, std::uint32_t first, std::uint32_t end, std::uint32_t readableEnd, ReadMode mode,
             rip::StreamCounters* counters = nullptr) {
    Bytes out;
    const rip::StreamCounters c = rip::ReadAudio(rom, first, end, readableEnd, {mode},
                                                 [&](rip::StreamPiece piece) {
                                                   const auto b = piece.Bytes();
                                                   out.insert(out.end(), b.begin(), b.end());
                                                 });
    if (counters) *counters = c;
    return out;
  }

  // Frame counts of the READ CD commands the drive received (CDB byte 8).
  static std::vector<int> ReadSizes(const emulated::EmulatedDrive& drive) {
    std::vector<int> sizes;
    for (const emulated::LoggedCommand& command : drive.CommandLog())
      if (!command.cdb.empty() && command.cdb[0] == 0xBE) sizes.push_back(command.cdb[8]);
    return sizes;
  }
};

TEST_F(AudioStream, SteadyDriveGivesExactlyTheImageInReadsOf255Frames) {
  EmulatedDisc disc({.audioTracks = 3, .trackFrames = 700});
  auto drive = AddDrive(disc);
  const ComPtr<ICD_Rom> rom = Rom();
  const std::uint32_t leadOut = disc.Image().LeadOut();
  for (const ReadMode mode : {ReadMode::Corrected, ReadMode::Plain}) {
    drive->ClearCommandLog();
    rip::StreamCounters counters;
    const Bytes bytes = Read(*rom, 0, leadOut, leadOut, mode, &counters);
    EXPECT_TRUE(SameBytes(bytes, ImageRun(disc.Image(), 0, std::size_t{leadOut} * kFrameBytes)));
    const std::vector<int> sizes = ReadSizes(*drive);
    ASSERT_GE(sizes.size(), 3u);
    // Every read but the last ones (which end at the lead-out) carries 255 frames.
    for (std::size_t i = 0; i + 2 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 255) << "read " << i;
    EXPECT_EQ(counters.failedReads, 0u);
    if (mode == ReadMode::Corrected) {
      EXPECT_GT(counters.correctedReads, 0u);
    }
  }
}

TEST_F(AudioStream, JitteryDriveGivesOneContiguousRunOfTheImage) {
  EmulatedDisc disc({.audioTracks = 2, .trackFrames = 900});
  const std::uint32_t leadOut = disc.Image().LeadOut();
  struct Range {
    std::uint32_t first, end;
  };
  // From the first frame, from the middle, and up to the lead-out.
  for (const Range range : {Range{0, 600}, Range{450, 1300}, Range{1000, leadOut}}) {
    for (const std::uint32_t seed : {1u, 7u, 23u}) {
      emulated::EmulatedDriveOptions options;
      options.jitterBytes = 256;
      options.seed = seed;
      manager.Reset();
      ResetManagerStateForTesting();
      auto drive = AddDrive(disc, options);  // in place of the last one
      const Bytes bytes = Read(*Rom(), range.first, range.end, leadOut, ReadMode::Corrected);
      ASSERT_EQ(bytes.size(), std::size_t{range.end - range.first} * kFrameBytes);
      const auto shift =
          ContiguousShift(disc.Image(), std::int64_t{range.first} * kFrameBytes, bytes, options.jitterBytes);
      EXPECT_TRUE(shift.has_value()) << "frames " << range.first << " to " << range.end << ", seed " << seed;
      const auto log = drive->CommandLog();
      EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& c) { return c.jitterShift != 0; }));
    }
  }
}

TEST_F(AudioStream, PlainReadsOnAJitteryDriveAreNotContiguous) {
  // Why mode 1 exists: the same reads without the correction land anywhere.
  EmulatedDisc disc({.audioTracks = 1, .trackFrames = 1200});
  emulated::EmulatedDriveOptions options;
  options.jitterBytes = 256;
  AddDrive(disc, options);
  const Bytes bytes = Read(*Rom(), 0, 1200, 1200, ReadMode::Plain);
  EXPECT_FALSE(ContiguousShift(disc.Image(), 0, bytes, 256).has_value());
}

TEST_F(AudioStream, ReadsStopShortOfADataTrack) {
  EmulatedDisc disc({.audioTracks = 2, .trackFrames = 500, .dataTrack = true, .dataTrackFrames = 300});
  auto drive = AddDrive(disc);
  const Bytes bytes = Read(*Rom(), 500, 1000, 1000, ReadMode::Corrected);
  EXPECT_TRUE(SameBytes(bytes, ImageRun(disc.Image(), 500 * std::int64_t{kFrameBytes}, 500 * kFrameBytes)));
  for (const emulated::LoggedCommand& command : drive->CommandLog()) {
    if (command.cdb.empty() || command.cdb[0] != 0xBE) continue;
    const std::uint32_t start = command.cdb[3] << 16 | command.cdb[4] << 8 | command.cdb[5];
    EXPECT_LE(start + command.cdb[8], 1000u);
  }
}

// A drive that answers Read from a script, for what the emulated drive does not do.
class ScriptedRom : public StubRom {
 public:
  struct Answer {
    HRESULT status = S_OK;
    std::uint32_t validFrames = 0, firstValid = 0, offset = 0;
    std::uint8_t fill = 0;
  };
  std::vector<Answer> answers;
  std::size_t next = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> asked;  // start, frames

  HRESULT GetNumOverlapFramesFromCDRom(std::int32_t* value) override {
    *value = 3;
    return S_OK;
  }
  HRESULT Read(std::int16_t, std::int32_t frames, std::int32_t start, Variant* buffer, Variant* info) override {
    asked.emplace_back(start, frames);
    const Answer a = next < answers.size() ? answers[next++] : Answer{kStatusFailed};
    SafeArray data = SafeArray::CreateVector(VT_UI1, std::size_t(frames) * kFrameBytes);
    std::fill(data.Bytes().begin(), data.Bytes().end(), a.fill);
    SafeArray numbers = SafeArray::CreateVector(VT_UI4, 6);
    numbers.PutNumber(0, a.validFrames * kFrameBytes);
    numbers.PutNumber(1, std::uint32_t(frames) * kFrameBytes);
    numbers.PutNumber(2, a.validFrames);
    numbers.PutNumber(3, a.firstValid);
    numbers.PutNumber(4, a.offset);
    numbers.PutNumber(5, 1);
    *buffer = Variant::FromArray(std::move(data));
    *info = Variant::FromArray(std::move(numbers));
    return a.status;
  }
};

TEST_F(AudioStream, LastFrameThatNeverComesWholeIsTakenFromTheBytesAfterTheValidOnes) {
  // A 6-frame disc: the first read delivers frames 0 to 4; the next, too
  // short to be moved back, fails; from then on every read finds its overlap
  // 8 bytes late and so holds no whole frame. The 2352 - 8 bytes of frame 5
  // after the valid data are taken, and 8 zeros complete it.
  ScriptedRom rom;
  rom.answers.push_back({S_OK, 5, 0, 0, 0x11});
  rom.answers.push_back({kStatusFailed});
  for (int i = 0; i < 8; ++i) rom.answers.push_back({S_OK, 0, 5, 3 * kFrameBytes + 8, 0x22});
  rip::StreamCounters counters;
  const Bytes bytes = Read(rom, 0, 6, 6, ReadMode::Corrected, &counters);
  ASSERT_EQ(bytes.size(), 6 * kFrameBytes);
  EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + 5 * kFrameBytes, 0x11), 5 * kFrameBytes);
  EXPECT_EQ(std::count(bytes.begin() + 5 * kFrameBytes, bytes.end() - 8, 0x22), kFrameBytes - 8);
  EXPECT_EQ(std::count(bytes.end() - 8, bytes.end(), 0), 8);
  EXPECT_EQ(counters.paddedBytes, 8u);
  // No read asks past the end until the drive shows it moves reads back;
  // from then on reads ask for the overlap as well.
  ASSERT_EQ(rom.asked.size(), 10u);
  EXPECT_EQ(rom.asked[0], std::make_pair(0, 6));
  EXPECT_EQ(rom.asked[1], std::make_pair(5, 1));
  EXPECT_EQ(rom.asked[2], std::make_pair(5, 4));
}

TEST_F(AudioStream, AReadTheDriveNoLongerJoinsIsCounted) {
  ScriptedRom rom;
  rom.answers.push_back({S_OK, 5, 0, 0, 0});
  rom.answers.push_back({S_OK, 5, 5, 3 * kFrameBytes, 0});  // joined
  rom.answers.push_back({S_OK, 5, 10, 0, 0});               // not joined: someone else read
  rip::StreamCounters counters;
  EXPECT_EQ(Read(rom, 0, 15, 15, ReadMode::Corrected, &counters).size(), 15 * kFrameBytes);
  EXPECT_EQ(counters.correctedReads, 1u);
  EXPECT_EQ(counters.unjoinedReads, 1u);
}

// A stop signal that arrives while a Read call waits for the server cuts the
// wait short, and the call fails as a lost server's would: that is the stop.
TEST_F(AudioStream, ACallCutShortByAStopIsTheStopNotALostServer) {
  class InterruptedRom : public ScriptedRom {
   public:
    bool stop = false;
    HRESULT Read(std::int16_t mode, std::int32_t frames, std::int32_t start, Variant* buffer, Variant* info) override {
      ScriptedRom::Read(mode, frames, start, buffer, info);
      if (stop) rip::RequestStop();  // as the signal handler does, during the call
      return E_FAIL;
    }
  };
  for (const bool stop : {true, false}) {
    InterruptedRom rom;
    rom.stop = stop;
    rip::ExitCode code = rip::ExitCode::Ok;
    try {
      Read(rom, 0, 10, 10, ReadMode::Corrected);
    } catch (const rip::RipError& e) {
      code = e.Code();
    }
    rip::ClearStopRequest();
    EXPECT_EQ(code, stop ? rip::ExitCode::Interrupted : rip::ExitCode::NoServer) << stop;
  }
}

TEST_F(AudioStream, FailuresAndDataThatDoesNotContinueAreErrors) {
  struct Case {
    const char* name;
    std::vector<ScriptedRom::Answer> answers;
  };
  const Case cases[] = {
      {"every read fails", {}},
      {"starts elsewhere", {{S_OK, 10, 5, 0, 0}}},
      {"valid bytes past the buffer", {{S_OK, 10, 0, 2 * kFrameBytes, 0}}},
  };
  for (const Case& c : cases) {
    ScriptedRom rom;
    rom.answers = c.answers;
    try {
      Read(rom, 0, 10, 10, ReadMode::Corrected);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const rip::RipError& e) {
      EXPECT_EQ(e.Code(), rip::ExitCode::ReadFailed) << c.name;
    }
  }
}

}  // namespace
}  // namespace quor::testing
